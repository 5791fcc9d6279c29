// The rolling strategy's run, batch by batch, and its estimate.

#include "internal/core/apply/strategy_rolling.hpp"

#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <functional>

#include "internal/core/apply/estimate_parts.hpp"
#include "internal/core/apply/health_wait.hpp"
#include "internal/core/apply/strategy_run.hpp"
#include "internal/core/apply/superseded.hpp"

namespace orvane::apply {

using support::Context;
using support::Status;

namespace {

using Clock = std::chrono::steady_clock;

// Works on a copy, because the run holds the plan as const and shares it. Only the type and the
// reason change, so one UPDATE can give a DELETE and a CREATE with the same target and states.
InstanceAction rewritten(const InstanceAction& a, std::string_view type, std::string_view reason) {
    InstanceAction out = a;
    out.Type = type;
    out.Reason = reason;
    return out;
}

std::string siteNames(const std::vector<RollingSite>& batch) {
    std::vector<std::string> names;
    for (const auto& s : batch) names.push_back(s.site.CloudletOrg + "/" + s.site.CloudletName);
    return fmt::format("{}", fmt::join(names, ", "));
}

}  // namespace

// The members copy the repository and the logger before actions_ takes the parameters by move.
// That holds only while actions_ is declared last in the class, since members are initialised in
// declaration order; declared earlier, it would leave the others with null pointers.
RollingStrategy::RollingStrategy(std::shared_ptr<ports::AppRepository> appRepo,
                                 std::shared_ptr<ports::AppInstanceRepository> appInstRepo, StrategyConfig config,
                                 std::shared_ptr<support::Logger> logger)
    : appInstRepo_(appInstRepo),
      config_(config),
      logger_(logger),
      actions_(std::move(appRepo), std::move(appInstRepo), config, std::move(logger), "[RollingStrategy] ") {}

std::unique_ptr<RollingStrategy> NewRollingStrategy(std::shared_ptr<ports::AppRepository> appRepo,
                                                    std::shared_ptr<ports::AppInstanceRepository> appInstRepo,
                                                    StrategyConfig config, std::shared_ptr<support::Logger> logger) {
    return std::make_unique<RollingStrategy>(std::move(appRepo), std::move(appInstRepo), config, std::move(logger));
}

// The checks shared with the recreate strategy come first, then the app action of each region is
// looked at. Execute calls this again before its first phase, so a refused plan makes no platform
// call.
Status RollingStrategy::Validate(const DeploymentPlan& plan) const {
    if (auto st = actions_.Validate(plan); !st) return st;
    for (const auto* app : plan.AppActions())
        if (app->Type == ActionUpdate)
            return support::fail(changeNeedsNewVersion(StrategyRolling));
    return {};
}

// Each batch takes a round of each of its steps; the wait is counted once, at its longest.
support::Duration RollingStrategy::EstimateDuration(const DeploymentPlan& plan) const {
    using std::chrono::seconds;
    // For example, a new app on three sites, two at a time and in parallel, with a 5 min time-out
    // and 5 repeats of 10 s: 30 s + 2 * 120 s + 300 s + 50 s = 620 s.
    support::Duration d{};
    for (const auto* app : plan.AppActions())
        if (app->Type == ActionCreate) d += seconds(30);
    // Takes the step as a pointer to a member predicate, counts the sites of the batch it holds
    // for, and turns that count into rounds. Run in parallel, two creations are one round; run in
    // sequence, they are two.
    auto rounds = [&](const std::vector<RollingSite>& batch, bool (RollingSite::*step)() const) {
        return instanceRounds(std::ranges::count_if(batch, [&](const RollingSite& s) { return (s.*step)(); }),
                              config_.ParallelOperations);
    };
    // The same call with the same arguments as in Execute, so the estimate follows the batches
    // that will really run.
    for (const auto& batch : rollingBatches(plan, supersededInstances(plan), config_.BatchSize)) {
        d += rounds(batch, &RollingSite::replaces) * kInstanceDeleteTime;
        d += rounds(batch, &RollingSite::creates) * kInstanceCreateTime;
        // One site may hold several older instances, so the instances are summed here rather than
        // the sites.
        std::int64_t retired = 0;
        for (const auto& s : batch) retired += static_cast<std::int64_t>(s.retired.size());
        d += instanceRounds(retired, config_.ParallelOperations) * kInstanceDeleteTime;
    }
    // retireApp runs for one version after another, so their times add up whatever the parallel
    // setting.
    d += static_cast<std::int64_t>(plan.Superseded.size()) * kAppDeleteTime;
    d += config_.HealthCheckTimeout;
    // The repeats are counted once for the whole run, not per action. A plan with nothing to do
    // therefore still gets the time-out plus this.
    d += config_.MaxRetries * config_.RetryDelay;
    return d;
}

ExecutionResult RollingStrategy::Execute(const Context& ctx, std::shared_ptr<const DeploymentPlan> plan,
                                         const config::OrvaneConfig& cfg, const std::string& manifest) const {
    const auto start = Clock::now();
    ExecutionResult result = beginRun(plan);
    // Must stay ahead of the first use of *plan below.
    if (result.Error) return result;
    logf("Starting rolling deployment strategy for: {} ({} sites at a time)", plan->ConfigName, config_.BatchSize);
    const auto batches = rollingBatches(*plan, supersededInstances(*plan), config_.BatchSize);
    // The order matters: an instance needs its app, and an older app may go only after its
    // instances. The lambdas hold references to locals of this call, so they must not outlive it.
    // A phase that fails keeps the later ones from starting.
    const std::array<std::function<Status()>, 3> phases = {
        [&] { return createApps(ctx, *plan, result, cfg, manifest); },
        [&] {
            for (std::size_t i = 0; i < batches.size(); ++i) {
                if (auto st = interrupted(ctx); !st) return st;
                logf("Batch {}/{}: {}", i + 1, batches.size(), siteNames(batches[i]));
                if (auto st = runBatch(ctx, *plan, batches[i], result, cfg); !st) return st;
                logf("Batch {}/{} complete", i + 1, batches.size());
            }
            return Status{};
        },
        [&] {
            for (const auto& old : plan->Superseded) {
                if (auto st = interrupted(ctx); !st) return st;
                if (auto st = retireApp(ctx, old.App, result); !st) return st;
            }
            return Status{};
        },
    };
    // A signal that came during the last step still fails the run, which is then rolled back.
    Status st = Validate(*plan);
    // A refused plan takes the same way out as a failed phase, through endRun, so the caller gets
    // a finished result with the error in it.
    if (st) st = runPhases(ctx, phases);
    endRun(result, st, start);
    if (!st) return result;
    logf("Rolling deployment completed successfully in {}", support::formatDuration(result.Duration));
    return result;
}

// In every region the sites name where it is missing, before any instance that runs it.
Status RollingStrategy::createApps(const Context& ctx, const DeploymentPlan& plan, ExecutionResult& result,
                                   const config::OrvaneConfig& cfg, const std::string& manifest) const {
    for (const auto* planned : plan.AppActions()) {
        // An unchanged app needs no call, and Validate has already turned away an UPDATE.
        if (planned->Type != ActionCreate) continue;
        if (auto st = interrupted(ctx); !st) return st;
        const AppState& app = *planned->Desired;
        logf("Creating application {} version {} ({})", app.Name, app.Version, app.Region);
        AppAction action = *planned;
        action.Reason = "Rolling strategy: creating app";
        ActionResult r = actions_.executeAppActionWithRetry(ctx, action, cfg, manifest);
        if (!r.Success) {
            // The error is read before the result is moved into the list; after the move r.Error
            // could no longer be relied on.
            auto err = support::wrap("failed to create app", *r.Error);
            result.FailedActions.push_back(std::move(r));
            return support::fail(err);
        }
        result.CompletedActions.push_back(std::move(r));
    }
    return {};
}

// Once no instance runs it: the batches have retired them all on the file's sites.
Status RollingStrategy::retireApp(const Context& ctx, const AppAction& old, ExecutionResult& result) const {
    // The name, version and region to delete are taken from Desired, which for a superseded
    // version describes the old app, not the new one.
    const AppState& app = *old.Desired;
    logf("Deleting application {} version {} ({}, {})", app.Name, app.Version, app.Region, old.Reason);
    ActionResult r = actions_.deleteAppVersionWithRetry(ctx, app);
    if (r.Error) {
        auto err = support::wrap(fmt::format("failed to delete app {} version {}", app.Name, app.Version), *r.Error);
        result.FailedActions.push_back(std::move(r));
        return support::fail(err);
    }
    logf("Deleted application {} version {}", app.Name, app.Version);
    result.CompletedActions.push_back(std::move(r));
    return {};
}

// Sorts the work of all sites into three lists and runs these one after the other, so each step is
// finished on the whole batch before the next begins. A site whose instance changed lands in both
// the first and the second list; one that merely loses an older instance lands in the third alone.
Status RollingStrategy::runBatch(const Context& ctx, const DeploymentPlan& plan, const std::vector<RollingSite>& batch,
                                 ExecutionResult& result, const config::OrvaneConfig& cfg) const {
    std::vector<InstanceAction> replaced, created, retired;
    for (const auto& s : batch) {
        if (s.replaces()) replaced.push_back(rewritten(*s.instance, ActionDelete, "Rolling strategy: deleting for recreation"));
        if (s.creates()) created.push_back(rewritten(*s.instance, ActionCreate, "Rolling strategy: creating new instance"));
        for (const auto* old : s.retired) retired.push_back(rewritten(*old, ActionDelete, "Rolling strategy: retiring"));
    }
    // Deletion comes before creation because the new instance takes the same name on the same
    // site.
    Status st = instanceStep(ctx, std::move(replaced), "delete", "failed to delete instance", result, cfg);
    // The context is looked at between the steps, so that a step already under way is finished and
    // recorded but no new one starts. This also happens when the step had nothing to do.
    if (st) st = interrupted(ctx);
    if (st) st = instanceStep(ctx, std::move(created), "create", "failed to create instance", result, cfg);
    if (st) st = interrupted(ctx);
    // Waiting before the last step is what keeps a site served: if the new instances do not become
    // ready, the older ones have not been touched yet.
    if (st) st = awaitReady(ctx, plan, batch);
    if (st) st = interrupted(ctx);
    if (st) st = instanceStep(ctx, std::move(retired), "delete", "failed to delete instance", result, cfg);
    return st;
}

// Every result is recorded, those after a failure too: the rollback must know of every action
// that ran.
Status RollingStrategy::instanceStep(const Context& ctx, std::vector<InstanceAction> actions, std::string_view op,
                                     std::string_view failure, ExecutionResult& result,
                                     const config::OrvaneConfig& cfg) const {
    if (actions.empty()) return {};
    std::optional<support::Error> first;
    for (auto& r : actions_.executeInstanceActionsWithRetry(ctx, actions, op, cfg)) {
        if (r.Success) {
            logf("{} instance: {} on {}:{}", r.Type == ActionCreate ? "Created" : "Deleted", r.Target,
                 r.Instance->CloudletOrg, r.Instance->CloudletName);
            result.CompletedActions.push_back(std::move(r));
            continue;
        }
        // Only the first failure becomes the run's error, while later ones are still listed. The
        // text is built before r is moved away.
        if (!first) first = support::wrap(fmt::format("{} {}", failure, r.Target), *r.Error);
        result.FailedActions.push_back(std::move(r));
    }
    if (first) return support::fail(*first);
    return {};
}

Status RollingStrategy::awaitReady(const Context& ctx, const DeploymentPlan& plan,
                                   const std::vector<RollingSite>& batch) const {
    std::vector<WaitedInstance> waited;
    // The organization comes from the plan's main app action and is used for the sites of every
    // region.
    const std::string& org = plan.AppAction.Desired->Organization;
    for (const auto& s : batch)
        if (s.awaits())
            waited.push_back({s.site.Region, {org, s.instance->InstanceName, {s.site.CloudletOrg, s.site.CloudletName}}});
    // A batch may hold nothing but retirements, such as older instances on sites the file no
    // longer names; then there is nothing to wait for.
    if (waited.empty()) return {};
    logf("Waiting up to {} for {} instances to be ready", support::formatDuration(config_.HealthCheckTimeout),
         waited.size());
    HealthWaitOptions opts;
    opts.Timeout = config_.HealthCheckTimeout;
    opts.MaxInFlight = config_.gate();
    // The line is passed as an argument because logf needs a constant format string; braces within
    // the line are then printed as they are.
    const HealthWait wait(appInstRepo_, opts, [this](const std::string& line) { logf("{}", line); });
    if (auto st = wait.WaitReady(ctx, waited); !st) return support::fail(support::wrap("health check failed", st.error()));
    return {};
}

}  // namespace orvane::apply
