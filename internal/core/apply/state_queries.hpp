#pragma once
// The current state of the app and of the instances, read from the platform.

#include <optional>
#include <vector>

#include "internal/core/apply/types.hpp"
#include "internal/core/ports/driven/repositories.hpp"
#include "internal/support/context.hpp"

namespace orvane::apply {

using support::Result;

// The state of an app as the platform holds it, read in `region`, its record kept.
AppState currentAppState(domain::App app, const std::string& region);

// Each query runs under its own child context that ends after `timeout`.
Result<AppState> getCurrentAppState(const support::Context& ctx, ports::AppRepository& repo, const AppState& desired,
                                    support::Duration timeout);
Result<InstanceState> getCurrentInstanceState(const support::Context& ctx, ports::AppInstanceRepository& repo,
                                              const InstanceState& desired, support::Duration timeout);

// Whether a failed query means the resource is missing. Decided by the words of the error's
// text, since any failure reading "not found", "does not exist" or "404" counts, but only for
// what the platform answered: a call that got no answer says nothing of absence.
bool isResourceNotFoundError(const support::Error& err);

// One answer per desired state, in the same order. Queries stop once one fails other than with a
// missing resource: every slot before the first such failure is filled, later ones may be empty.
// With a gate above one, at most that many queries run at once (the repository is called from
// several threads) and the outcome is the one the sequential walk would give.
using InstanceAnswer = std::optional<Result<InstanceState>>;
std::vector<InstanceAnswer> queryInstanceStates(const support::Context& ctx, ports::AppInstanceRepository& repo,
                                                const std::vector<InstanceState>& desired, support::Duration timeout,
                                                std::size_t gate);

}  // namespace orvane::apply
