/*
 * Frames a strategy's run: beginRun makes the result, runPhases works through the steps until one
 * fails or the context ends, and endRun stamps the outcome on the same result.
 */
#include "internal/core/apply/strategy_run.hpp"

namespace orvane::apply {

support::Status interrupted(const support::Context& ctx) {
    if (auto e = ctx.err()) return support::fail(*e);
    return {};
}

ExecutionResult beginRun(std::shared_ptr<const DeploymentPlan> plan) {
    ExecutionResult result;
    if (!plan) result.Error = support::Error::make("deployment plan is empty");
    result.Plan = std::move(plan);
    return result;
}

support::Status runPhases(const support::Context& ctx, std::span<const std::function<support::Status()>> phases) {
    for (const auto& phase : phases) {
        // The context is looked at only between phases, so a running phase is not cut short from
        // here.
        if (auto st = interrupted(ctx); !st) return st;
        if (auto st = phase(); !st) return st;
    }
    return interrupted(ctx);
}

void endRun(ExecutionResult& result, const support::Status& st, std::chrono::steady_clock::time_point start) {
    result.Duration = std::chrono::steady_clock::now() - start;
    // Phases that all passed can still leave Success false with no Error, when FailedActions has
    // entries.
    if (!st)
        result.Error = st.error();
    else
        result.Success = result.FailedActions.empty();
}

}  // namespace orvane::apply
