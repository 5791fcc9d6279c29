#pragma once
// The resource manager: checks a plan, runs the strategy the file names, and rolls back what a
// failed run created.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/config/types.hpp"
#include "internal/core/apply/types.hpp"
#include "internal/core/ports/driven/repositories.hpp"
#include "internal/support/context.hpp"

namespace orvane::apply {

// What ApplyDeployment returns: the result, always present, and the error (none on success).
struct Applied {
    ExecutionResult result;
    std::optional<support::Error> error;
};

class ResourceManagerInterface {
public:
    virtual ~ResourceManagerInterface() = default;
    // When ctx ends during the run, no new action starts and the rollback runs on a context of
    // its own, so that what was created is still removed.
    virtual Applied ApplyDeployment(const support::Context& ctx, std::shared_ptr<const DeploymentPlan> plan,
                                    const config::OrvaneConfig& cfg, const std::string& manifest) = 0;
    virtual support::Status RollbackDeployment(const support::Context& ctx, const ExecutionResult& result) = 0;
    virtual support::Status ValidatePrerequisites(const support::Context& ctx, const DeploymentPlan& plan) = 0;
};

using ResourceManagerOption = std::function<void(ResourceManagerOptions&)>;

// 5, rollback on, no logger, StrategyConfig{5, 5 min, true, 10 s}.
ResourceManagerOptions DefaultResourceManagerOptions();
ResourceManagerOption WithLogger(std::shared_ptr<support::Logger> logger);
// Called on the caller's thread when a rollback starts and after each of its steps, with what is
// still on the platform, newest first: "instance web-1.0-instance on operator-a/site-1 (EU)",
// "app acme/web version 1.0 (EU)". A step that failed stays in the list.
ResourceManagerOption WithRollbackWatcher(RollbackWatcher watcher);
// The health check waits up to `timeout` for the instances the run created to be ready.
ResourceManagerOption WithHealthWait(support::Duration timeout);

std::unique_ptr<ResourceManagerInterface> NewResourceManager(std::shared_ptr<ports::AppRepository> appRepo,
                                                             std::shared_ptr<ports::AppInstanceRepository> appInstRepo,
                                                             std::vector<ResourceManagerOption> options = {});

}  // namespace orvane::apply
