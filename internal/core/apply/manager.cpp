// The resource manager: checks a plan, runs the strategy the file names, rolls back on failure.

#include "internal/core/apply/manager.hpp"

#include "internal/core/apply/resource_manager.hpp"
#include "internal/core/apply/strategy.hpp"

namespace orvane::apply {

using support::Context;
using support::Error;
using support::Status;

ResourceManagerOptions DefaultResourceManagerOptions() { return {}; }

ResourceManagerOption WithLogger(std::shared_ptr<support::Logger> logger) {
    return [logger = std::move(logger)](ResourceManagerOptions& o) { o.Logger = logger; };
}

ResourceManagerOption WithRollbackWatcher(RollbackWatcher watcher) {
    return [watcher = std::move(watcher)](ResourceManagerOptions& o) { o.RollbackWatcher = watcher; };
}

// Sets waiting and its limit together. An option applied later that replaces StrategyConfig as a
// whole undoes both.
ResourceManagerOption WithHealthWait(support::Duration timeout) {
    return [timeout](ResourceManagerOptions& o) {
        o.StrategyConfig.WaitForReady = true;
        o.StrategyConfig.HealthCheckTimeout = timeout;
    };
}

std::unique_ptr<ResourceManagerInterface> NewResourceManager(std::shared_ptr<ports::AppRepository> appRepo,
                                                             std::shared_ptr<ports::AppInstanceRepository> appInstRepo,
                                                             std::vector<ResourceManagerOption> options) {
    ResourceManagerOptions opts = DefaultResourceManagerOptions();
    // Options run in the given order over the defaults, so of two that set the same field the
    // later one wins. Empty ones are skipped, since calling an empty std::function throws.
    for (const auto& option : options)
        if (option) option(opts);
    return std::make_unique<OrvaneResourceManager>(std::move(appRepo), std::move(appInstRepo), std::move(opts));
}

OrvaneResourceManager::OrvaneResourceManager(std::shared_ptr<ports::AppRepository> appRepo,
                                             std::shared_ptr<ports::AppInstanceRepository> appInstRepo,
                                             ResourceManagerOptions opts)
    : appRepo_(std::move(appRepo)),
      appInstRepo_(std::move(appInstRepo)),
      parallelLimit_(opts.ParallelLimit),
      rollbackOnFail_(opts.RollbackOnFail),
      logger_(std::move(opts.Logger)),
      strategyConfig_(opts.StrategyConfig),
      rollbackWatcher_(std::move(opts.RollbackWatcher)) {}

Status OrvaneResourceManager::ValidatePrerequisites(const Context&, const DeploymentPlan& plan) {
    logf("Validating deployment prerequisites for: {}", plan.ConfigName);
    // Emptiness is tested first, so an empty plan is reported as such even when a repository is
    // missing too.
    if (plan.IsEmpty()) return support::fail("deployment plan is empty - no actions to perform");
    if (!appRepo_ || !appInstRepo_) return support::fail("repositories are not configured");
    logf("Prerequisites validation passed");
    return {};
}

// Checks the plan, picks and validates the strategy, executes it and, on an execution error, rolls
// back. The early returns happen before Execute has run, so they skip the rollback: there is
// nothing to undo.
Applied OrvaneResourceManager::ApplyDeployment(const Context& ctx, std::shared_ptr<const DeploymentPlan> plan,
                                               const config::OrvaneConfig& cfg, const std::string& manifest) {
    // A step that fails before execution: the result carries the step's words, the caller the cause.
    auto failed = [&](std::string_view step, const Error& cause) {
        Applied out;
        out.result.Plan = plan;
        out.result.Error = support::wrap(step, cause);
        out.error = cause;
        return out;
    };
    // A null plan becomes a default one, so the lines below can dereference it.
    if (!plan) plan = std::make_shared<const DeploymentPlan>();
    logf("Starting deployment: {}", plan->ConfigName);
    if (auto st = ValidatePrerequisites(ctx, *plan); !st) return failed("prerequisites validation failed", st.error());

    const std::string name = cfg.Spec.GetDeploymentStrategy();
    logf("Using deployment strategy: {}", name);
    // A copy, so what this file sets stays with this run and does not reach the next
    // ApplyDeployment.
    StrategyConfig sc = strategyConfig_;
    // The limit is a switch here, not a size: 2 and 50 both turn parallel operations on, 0 and 1
    // both turn them off.
    sc.ParallelOperations = parallelLimit_ > 1;
    sc.BatchSize = cfg.Spec.GetRollingBatchSize();
    auto strategy = NewStrategyFactory(appRepo_, appInstRepo_, sc, logger_).CreateStrategy(name);
    if (!strategy) return failed("failed to create deployment strategy", strategy.error());
    if (auto st = (*strategy)->Validate(*plan); !st) return failed("strategy validation failed", st.error());
    logf("Estimated deployment duration: {}", support::formatDuration((*strategy)->EstimateDuration(*plan)));

    Applied out;
    out.result = (*strategy)->Execute(ctx, plan, cfg, manifest);
    // From here on result and caller carry the same error, without the step prefix that failed()
    // adds.
    out.error = out.result.Error;
    if (out.error && rollbackOnFail_) {
        logf("Deployment failed, attempting rollback...");
        // On a context of its own: after an interruption the caller's has ended, and a signal
        // during the rollback must not cut it short either.
        RollbackReport report;
        const auto st = rollback(Context::Background(), out.result, report);
        // Taken before the status is looked at, so a rollback that failed in part still tells what
        // it left.
        out.result.Rollback = std::move(report);
        if (!st) {
            logf("Rollback failed: {}", st.error().text());
        } else {
            // Both flags are set here alone, so a rollback with an error leaves them as Execute
            // returned them. out.error stays the deployment's own error in either case.
            out.result.RollbackPerformed = true;
            out.result.RollbackSuccess = true;
        }
    }
    if (out.result.Success) logf("Deployment completed successfully in {}", support::formatDuration(out.result.Duration));
    return out;
}

}  // namespace orvane::apply
