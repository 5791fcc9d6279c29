// The blue-green strategy's phases, its estimate and its construction.

#include "internal/core/apply/strategy_blue_green.hpp"

#include <algorithm>
#include <array>
#include <functional>

#include "internal/core/apply/create_records.hpp"
#include "internal/core/apply/estimate_parts.hpp"
#include "internal/core/apply/health_wait.hpp"
#include "internal/core/apply/resource_names.hpp"
#include "internal/core/apply/strategy_run.hpp"
#include "internal/core/apply/superseded.hpp"

namespace orvane::apply {

using support::Context;
using support::Status;

namespace {

using Clock = std::chrono::steady_clock;

// Takes the list by value, so the caller's actions, and through them the plan, stay as they were.
// That lets one planned update be turned into a delete by one phase and into a create by the next.
std::vector<InstanceAction> asType(std::vector<InstanceAction> actions, std::string_view type, std::string_view reason) {
    for (auto& a : actions) {
        a.Type = type;
        a.Reason = reason;
    }
    return actions;
}

// Returns copies of the matching actions in their original order, and an empty list when none
// match, which the phases treat as nothing to do.
std::vector<InstanceAction> ofType(const std::vector<InstanceAction>& actions, std::initializer_list<std::string_view> types) {
    std::vector<InstanceAction> out;
    for (const auto& a : actions)
        if (std::ranges::find(types, a.Type) != types.end()) out.push_back(a);
    return out;
}

}  // namespace

// The phases are const methods, so what belongs to one execution is held here and not in the
// strategy. The members are references: a Run must not outlive the Execute call that builds it.
// Through `result` the phases write into the very object Execute returns.
struct BlueGreenStrategy::Run {
    const Context& ctx;
    const DeploymentPlan& plan;
    ExecutionResult& result;
    const config::OrvaneConfig& cfg;
    const std::string& manifest;
};

// Members are initialised in the order the header declares them, and actions_ comes last there.
// The pointers are therefore copied into appInstRepo_ and logger_ before they are moved on; with
// actions_ declared earlier, those members would be copied from emptied pointers. The prefix makes
// the shared single actions log under this strategy's name.
BlueGreenStrategy::BlueGreenStrategy(std::shared_ptr<ports::AppRepository> appRepo,
                                     std::shared_ptr<ports::AppInstanceRepository> appInstRepo, StrategyConfig config,
                                     std::shared_ptr<support::Logger> logger)
    : appInstRepo_(appInstRepo),
      config_(config),
      logger_(logger),
      actions_(std::move(appRepo), std::move(appInstRepo), config, std::move(logger), "[BlueGreenStrategy] ") {}

std::unique_ptr<BlueGreenStrategy> NewBlueGreenStrategy(std::shared_ptr<ports::AppRepository> appRepo,
                                                        std::shared_ptr<ports::AppInstanceRepository> appInstRepo,
                                                        StrategyConfig config,
                                                        std::shared_ptr<support::Logger> logger) {
    return std::make_unique<BlueGreenStrategy>(std::move(appRepo), std::move(appInstRepo), config, std::move(logger));
}

// Runs the checks of the single actions first, then two of its own. Execute calls it before the
// first phase, and later phases count on what it has established.
Status BlueGreenStrategy::Validate(const DeploymentPlan& plan) const {
    if (auto st = actions_.Validate(plan); !st) return st;
    for (const auto& v : plan.Superseded) {
        bool complete = v.App.Desired != nullptr;
        // One instance without a desired state is enough to refuse the plan, before anything has
        // been created. The app's state matters to retireApps, which dereferences it without a
        // check of its own.
        for (const auto& a : v.Instances) complete = complete && a.Desired != nullptr;
        if (!complete) return support::fail(std::string(kMissingDesiredState));
    }
    if (std::ranges::any_of(plan.AppActions(), [](const auto* a) { return a->Type == ActionUpdate; }))
        return support::fail(changeNeedsNewVersion(StrategyBlueGreen));
    return {};
}

support::Duration BlueGreenStrategy::EstimateDuration(const DeploymentPlan& plan) const {
    using std::chrono::seconds;
    const bool parallel = config_.ParallelOperations;
    // An update is in both lists, since it costs a deletion and a creation: two creates and one
    // update count as three creations and one deletion.
    const auto creates = ofType(plan.InstanceActions, {ActionCreate, ActionUpdate});
    const auto changed = ofType(plan.InstanceActions, {ActionUpdate});
    std::int64_t retired = 0;
    for (const auto& v : plan.Superseded) retired += static_cast<std::int64_t>(v.Instances.size());
    support::Duration d{};
    for (const auto* app : plan.AppActions())
        if (app->Type == ActionCreate) d += seconds(30);
    d += instanceRounds(static_cast<std::int64_t>(changed.size()), parallel) * kInstanceDeleteTime;
    d += instanceRounds(static_cast<std::int64_t>(creates.size()), parallel) * kInstanceCreateTime;
    // The whole timeout is counted, although the wait may end sooner, and also when the plan has
    // no instances.
    d += config_.HealthCheckTimeout;
    d += instanceRounds(retired, parallel) * kInstanceDeleteTime;
    d += static_cast<std::int64_t>(plan.Superseded.size()) * kAppDeleteTime;
    // The retry delay is added once for the run and not per action: five repeats of 1ms add 5ms
    // however many instances there are.
    d += config_.MaxRetries * config_.RetryDelay;
    return d;
}

ExecutionResult BlueGreenStrategy::Execute(const Context& ctx, std::shared_ptr<const DeploymentPlan> plan,
                                           const config::OrvaneConfig& cfg, const std::string& manifest) const {
    const auto start = Clock::now();
    ExecutionResult result = beginRun(plan);
    // An error from beginRun ends the run before the plan is dereferenced here, and without a call
    // to endRun.
    if (result.Error) return result;
    logf("Starting blue-green deployment strategy for: {}", plan->ConfigName);
    Run run{ctx, *plan, result, cfg, manifest};
    // The order carries the guarantees. Changed instances must go before their copies are created
    // under the same version, the wait must succeed before the first old instance goes, and old
    // instances go before the app they belong to. The lambdas hold `run` by reference, so they
    // must not be kept beyond this call.
    const std::array<std::function<Status()>, 6> phases = {
        [&] { return createApp(run); },
        [&] { return replaceChangedInstances(run); },
        [&] { return createInstances(run); },
        [&] { return waitReady(run); },
        [&] { return retireInstances(run); },
        [&] { return retireApps(run); },
    };
    // A signal that came while the last calls were in flight still fails the run, which is then
    // rolled back; only one after the last phase has ended changes nothing.
    Status st = Validate(*plan);
    // A plan that fails validation runs no phase but still passes through endRun, so it is closed
    // in the same way as a run that failed midway.
    if (st) st = runPhases(ctx, phases);
    endRun(result, st, start);
    if (!st) return result;
    logf("Blue-green deployment completed successfully in {}", support::formatDuration(result.Duration));
    return result;
}

Status BlueGreenStrategy::record(std::vector<ActionResult> results, Run& run, std::string_view done,
                                 std::string_view failure) const {
    std::optional<support::Error> first;
    // Every action that ran is recorded, after a failure too: the rollback must know of all.
    for (auto& r : results) {
        if (r.Success) {
            // Logged before the result is moved away, since the line reads its target and
            // instance.
            logf("{} {}", done, r.Instance ? describeInstance(r.Target, *r.Instance) : r.Target);
            run.result.CompletedActions.push_back(std::move(r));
            continue;
        }
        // Later failures are stored as well but do not change the error that is returned. The wrap
        // has to come before the move below, because it reads the error out of `r`.
        if (!first) first = support::wrap(fmt::format("{} {}", failure, r.Target), *r.Error);
        run.result.FailedActions.push_back(std::move(r));
    }
    if (first) return support::fail(*first);
    return {};
}

// In each region the sites name, the new version's app, where it is not there yet.
Status BlueGreenStrategy::createApp(Run& run) const {
    // Regions are handled one after another, and the first failure ends the phase. With three
    // regions and a refusal in the second, the third is not tried, while an app created in the
    // first stays in CompletedActions.
    for (const auto* planned : run.plan.AppActions()) {
        const AppState& app = *planned->Desired;
        if (planned->Type != ActionCreate) {
            logf("Phase 1: Application {} version {} exists in {}", app.Name, app.Version, app.Region);
            continue;
        }
        // An ended context returns an error without an entry in FailedActions, since no action was
        // tried for this region.
        if (auto e = run.ctx.err()) return support::fail(*e);
        logf("Phase 1: Creating application {} version {} in {}", app.Name, app.Version, app.Region);
        AppAction action = *planned;
        action.Reason = "Blue-green strategy: creating the new version";
        ActionResult r = actions_.executeAppActionWithRetry(run.ctx, action, run.cfg, run.manifest);
        if (!r.Success) {
            auto err = support::wrap("failed to create app", *r.Error);
            run.result.FailedActions.push_back(std::move(r));
            return support::fail(err);
        }
        run.result.CompletedActions.push_back(std::move(r));
        logf("Phase 1 complete: application created in {}", app.Region);
    }
    return {};
}

// Under the same version an instance cannot run beside its changed copy: it is replaced in place.
Status BlueGreenStrategy::replaceChangedInstances(Run& run) const {
    // The updates are relabelled as deletions in a copy, and createInstances later reads the same
    // plan entries to create them again. For a create on one site and an update on another, this
    // phase deletes the second and the next creates both.
    const auto changed = asType(ofType(run.plan.InstanceActions, {ActionUpdate}), ActionDelete,
                                "Blue-green strategy: replacing a changed instance");
    if (changed.empty()) return {};
    logf("Phase 2: Deleting {} changed instances of the same version to create them again", changed.size());
    return record(actions_.executeInstanceActionsWithRetry(run.ctx, changed, "delete", run.cfg), run,
                  "Deleted", "failed to delete instance");
}

Status BlueGreenStrategy::createInstances(Run& run) const {
    // Updates still appear as updates here, because the previous phase changed copies. This relies
    // on that phase having deleted the old instances first.
    const auto creates = asType(ofType(run.plan.InstanceActions, {ActionCreate, ActionUpdate}), ActionCreate,
                                "Blue-green strategy: creating the new version's instance");
    if (creates.empty()) {
        logf("Phase 2: No instances to create");
        return {};
    }
    logf("Phase 2: Creating {} new instances", creates.size());
    if (auto st = record(actions_.executeInstanceActionsWithRetry(run.ctx, creates, "create", run.cfg), run,
                         "Created", "failed to create instance");
        !st)
        return st;
    logf("Phase 2 complete: created {} instances", creates.size());
    return {};
}

// Every instance of the new version on the file's sites, those that were there before included:
// the old version goes only once all of them serve.
Status BlueGreenStrategy::waitReady(Run& run) const {
    std::vector<WaitedInstance> waited;
    for (const auto& a : run.plan.InstanceActions) waited.push_back({a.Target.Region, instanceKey(a)});
    // Without planned instances the phase succeeds at once, and retirement goes ahead with no
    // health check.
    if (waited.empty()) return {};
    logf("Phase 3: Waiting up to {} for {} instances to be ready", support::formatDuration(config_.HealthCheckTimeout),
         waited.size());
    HealthWaitOptions opts;
    opts.Timeout = config_.HealthCheckTimeout;
    opts.MaxInFlight = config_.gate();
    const HealthWait wait(appInstRepo_, opts, [this](const std::string& line) { logf("{}", line); });
    // A failed wait comes back as an error without an entry in FailedActions, since no action
    // belongs to it.
    if (auto st = wait.WaitReady(run.ctx, waited); !st)
        return support::fail(support::wrap("health check failed", st.error()));
    logf("Phase 3 complete: {} instances ready", waited.size());
    return {};
}

Status BlueGreenStrategy::retireInstances(Run& run) const {
    std::vector<InstanceAction> old;
    // Instances of all old versions go into one list and so share one batch: two versions with
    // three and two instances make a single call with five deletions.
    for (const auto& v : run.plan.Superseded) old.insert(old.end(), v.Instances.begin(), v.Instances.end());
    if (run.plan.Superseded.empty()) {
        logf("Phase 4: No old version to retire");
        return {};
    }
    // An old version may have an app but no instances. That counts as success, and retireApps
    // still deletes the app.
    if (old.empty()) return {};
    logf("Phase 4: Deleting {} instances of the old versions", old.size());
    if (auto st = record(actions_.executeInstanceActionsWithRetry(run.ctx, old, "delete", run.cfg), run,
                         "Deleted", "failed to delete instance");
        !st)
        return st;
    logf("Phase 4 complete: deleted {} instances", old.size());
    return {};
}

// Versions go one at a time, and the first failure ends the phase, leaving the later apps in
// place.
Status BlueGreenStrategy::retireApps(Run& run) const {
    for (const auto& v : run.plan.Superseded) {
        if (auto e = run.ctx.err()) return support::fail(*e);
        // Validate has already refused a plan in which this pointer is null.
        const AppState& app = *v.App.Desired;
        logf("Phase 5: Deleting application {} version {}", app.Name, app.Version);
        ActionResult r = actions_.deleteAppVersionWithRetry(run.ctx, app);
        if (r.Error) {
            auto err = support::wrap(fmt::format("failed to delete app {} version {}", app.Name, app.Version), *r.Error);
            run.result.FailedActions.push_back(std::move(r));
            return support::fail(err);
        }
        run.result.CompletedActions.push_back(std::move(r));
        logf("Phase 5 complete: deleted {}", describeApp(app));
    }
    return {};
}

}  // namespace orvane::apply
