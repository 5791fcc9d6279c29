#pragma once
// The frame of every strategy's run: the result it starts from, its phases run in order until
// one fails or a signal comes, and the result timed and judged at its end.

#include <chrono>
#include <functional>
#include <memory>
#include <span>

#include "internal/core/apply/types.hpp"
#include "internal/support/context.hpp"

namespace orvane::apply {

// Fails once the run's context has ended (a signal, or the time-out).
support::Status interrupted(const support::Context& ctx);

// A result for the plan; without a plan it already holds its error and the run ends there.
ExecutionResult beginRun(std::shared_ptr<const DeploymentPlan> plan);

// Each phase starts only once the one before it succeeded and no signal has come. A signal
// during the last phase fails the run as well, so that what that phase did is rolled back.
support::Status runPhases(const support::Context& ctx, std::span<const std::function<support::Status()>> phases);

// The run's duration since `start`, and the error that ended it, or its success when no
// action failed.
void endRun(ExecutionResult& result, const support::Status& st, std::chrono::steady_clock::time_point start);

}  // namespace orvane::apply
