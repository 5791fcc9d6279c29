// The recreate strategy's phases, its estimate and its construction.

#include "internal/core/apply/strategy_recreate.hpp"

#include <array>
#include <functional>

#include "internal/core/apply/estimate_parts.hpp"
#include "internal/core/apply/health_wait.hpp"
#include "internal/core/apply/request_context.hpp"
#include "internal/core/apply/strategy_run.hpp"

namespace orvane::apply {

using support::Context;
using support::Status;

namespace {

using Clock = std::chrono::steady_clock;

// Copies the selected actions in plan order, so target and desired state carry over and only Type
// and Reason change. The plan keeps its original types, which phase 4 needs: it selects again from
// the same plan, after phase 1 has used its own copies as deletions.
std::vector<InstanceAction> rewritten(const DeploymentPlan& plan, std::string_view type, std::string_view reason,
                                      bool (*selected)(const DeploymentPlan&, const InstanceAction&)) {
    std::vector<InstanceAction> out;
    for (const auto& a : plan.InstanceActions) {
        if (!selected(plan, a)) continue;
        out.push_back(a);
        out.back().Type = type;
        out.back().Reason = reason;
    }
    return out;
}

// The instances this run created, as its creations recorded them.
std::vector<WaitedInstance> createdInstances(const DeploymentPlan& plan, const ExecutionResult& result) {
    std::vector<WaitedInstance> out;
    // The organization is taken from the plan's main app action and used for the instances of
    // every region; it stays empty if that action has no desired state.
    const std::string org = plan.AppAction.Desired ? plan.AppAction.Desired->Organization : std::string();
    for (const auto& r : result.CompletedActions) {
        // App creations are recorded as ActionCreate too but carry no Instance, so both conditions
        // are needed. Failed creations are not seen here, as they are kept in FailedActions.
        if (r.Type != ActionCreate || !r.Instance) continue;
        out.push_back({r.Instance->Region, {org, r.Target, {r.Instance->CloudletOrg, r.Instance->CloudletName}}});
    }
    return out;
}

// An existing instance goes when it changed itself, or when the app of its region is deleted
// and re-created: the platform refuses to delete an app that still has instances. The others
// keep running.
bool recreated(const DeploymentPlan& plan, const InstanceAction& a) {
    // With an app that is UPDATE in US and NONE in EU, a NONE instance in US is selected and a
    // NONE instance in EU is not. An ActionCreate instance is not selected, since there is nothing
    // to delete for it yet.
    return a.Type == ActionUpdate || (a.Type == ActionNone && plan.AppActionIn(a.Target.Region).Type == ActionUpdate);
}
bool created(const DeploymentPlan& plan, const InstanceAction& a) {
    // This must stay a superset of recreated(): whatever phase 1 deletes has to be selected again
    // here, or it would not come back in phase 4.
    return a.Type == ActionCreate || recreated(plan, a);
}

// Where an app action acts, for its log lines and errors: named only when the sites span
// several regions.
std::string where(const DeploymentPlan& plan, const AppState& app) {
    // The text begins with a space so that callers can append it directly to a message, and it is
    // empty for a single region so that the message stays unchanged.
    return plan.SpansRegions() ? " in " + app.Region : std::string();
}

}  // namespace

// The logger may be null, as logf checks it before each line. The repositories are shared and not
// checked here; estimating and validating do not touch them.
RecreateStrategy::RecreateStrategy(std::shared_ptr<ports::AppRepository> appRepo,
                                   std::shared_ptr<ports::AppInstanceRepository> appInstRepo, StrategyConfig config,
                                   std::shared_ptr<support::Logger> logger, std::string logPrefix)
    : appRepo_(std::move(appRepo)),
      appInstRepo_(std::move(appInstRepo)),
      config_(config),
      logger_(std::move(logger)),
      logPrefix_(std::move(logPrefix)) {}

std::unique_ptr<RecreateStrategy> NewRecreateStrategy(std::shared_ptr<ports::AppRepository> appRepo,
                                                      std::shared_ptr<ports::AppInstanceRepository> appInstRepo,
                                                      StrategyConfig config, std::shared_ptr<support::Logger> logger) {
    return std::make_unique<RecreateStrategy>(std::move(appRepo), std::move(appInstRepo), config, std::move(logger));
}

// App actions of all regions and all instance actions are checked, including those of type NONE.
// The app phases dereference Desired without a check of their own, so Execute must call this
// before the first phase. A plan with no instance actions passes that part.
Status RecreateStrategy::Validate(const DeploymentPlan& plan) const {
    bool complete = std::ranges::all_of(plan.AppActions(), [](const auto* a) { return a->Desired != nullptr; });
    for (const auto& a : plan.InstanceActions) complete = complete && a.Desired != nullptr;
    if (!complete) return support::fail(std::string(kMissingDesiredState));
    return {};
}

// Adds up the phases as if they ran one after another. With three instances in one parallel round,
// one updated app, a 5 minute health timeout and 5 retries of 10s, that is 30s + 30s + 120s + 300s
// + 50s = 530s.
support::Duration RecreateStrategy::EstimateDuration(const DeploymentPlan& plan) const {
    using std::chrono::seconds;
    // Every instance action counts, whatever its type. Three instances make one round in parallel
    // and three rounds when run sequentially, and the same number of rounds is used for deleting
    // and for creating.
    const std::int64_t rounds = instanceRounds(static_cast<std::int64_t>(plan.InstanceActions.size()),
                                               config_.ParallelOperations);
    support::Duration d = rounds * kInstanceDeleteTime;
    // Regions are handled in turn, so each updated app adds its own 30 seconds: two regions add
    // 60.
    for (const auto* a : plan.AppActions())
        if (a->Type == ActionUpdate) d += seconds(30);
    d += rounds * kInstanceCreateTime;
    // The full timeout and all retry delays are added once, whether or not the run waits for
    // readiness or has to repeat anything.
    d += config_.HealthCheckTimeout;
    d += config_.MaxRetries * config_.RetryDelay;
    return d;
}

// Failures are not thrown but returned inside the result, together with the actions completed up
// to then. Validation, the four phases and the health check form a chain in which each step runs
// only if the one before succeeded.
ExecutionResult RecreateStrategy::Execute(const Context& ctx, std::shared_ptr<const DeploymentPlan> plan,
                                          const config::OrvaneConfig& cfg, const std::string& manifest) const {
    const auto start = Clock::now();
    ExecutionResult result = beginRun(plan);
    // This comes before the first use of plan-> below; a run that could not begin is returned as
    // it is, without passing through endRun.
    if (result.Error) return result;
    logf("Starting recreate deployment strategy for: {}", plan->ConfigName);
    // The order matters: instances must be gone before their app can be deleted, and the app must
    // exist again before instances are created on it. The lambdas capture by reference, which
    // holds because they are only run inside this call.
    const std::array<std::function<Status()>, 4> phases = {
        [&] { return instancesPhase(ctx, *plan, result, cfg, kDeleteInstances); },
        [&] { return deleteAppPhase(ctx, *plan, result); },
        [&] { return createAppPhase(ctx, *plan, result, cfg, manifest); },
        [&] { return instancesPhase(ctx, *plan, result, cfg, kCreateInstances); },
    };
    // An interrupted run starts no health check either: a signal that came while the last
    // creations were in flight still fails the run, which is then rolled back.
    Status st = Validate(*plan);
    if (st) st = runPhases(ctx, phases);
    if (st) st = healthCheckPhase(ctx, *plan, result);
    // Called for failed runs as well, so that they also get their error and duration. It has to
    // precede the completion line, which prints result.Duration.
    endRun(result, st, start);
    if (!st) return result;
    logf("Recreate deployment completed successfully in {}", support::formatDuration(result.Duration));
    return result;
}

// The words and the selection of one of the two instance phases.
struct RecreateStrategy::InstancePhase {
    std::string_view started;
    // Gets the whole plan besides the action, because the choice can depend on the app action of
    // the instance's region.
    bool (*selected)(const DeploymentPlan&, const InstanceAction&);
    std::string_view type;
    std::string_view reason;
    std::string_view nothingSelected;
    std::string_view op;  // "delete" or "create"
    std::string_view doneLine;
    std::string_view failure;
    // Whether the results after the first failure are recorded too. They are for both phases:
    // a rollback removes what the run created and puts back what it deleted, so it must know
    // of every action that ran.
    bool pastFailure;
    std::string_view completed;  // followed by " <n> instances"
};

// The values are matched to the fields by position, so a field added to or moved within
// InstancePhase needs the same change in both tables.
const RecreateStrategy::InstancePhase RecreateStrategy::kDeleteInstances = {
    "Phase 1: Deleting existing instances", recreated, ActionDelete, "Recreate strategy: deleting for recreation",
    "No existing instances to delete", "delete", "Deleted instance", "failed to delete instance", true,
    "Phase 1 complete: deleted",
};

const RecreateStrategy::InstancePhase RecreateStrategy::kCreateInstances = {
    "Phase 4: Creating new instances", created, ActionCreate, "Recreate strategy: creating new instance",
    "No instances to create", "create", "Created instance", "failed to create instance", true,
    "Phase 4 complete: created",
};

// If the second of three results failed, the first and third go to CompletedActions, the second to
// FailedActions, and the returned error names the second. A result without Success must carry an
// Error, since it is dereferenced here.
Status RecreateStrategy::recordInstanceResults(std::vector<ActionResult> results, ExecutionResult& into,
                                               const InstancePhase& phase) const {
    std::optional<support::Error> first;
    for (auto& r : results) {
        if (first && !phase.pastFailure) break;
        if (r.Success) {
            logf("{}: {}", phase.doneLine, r.Target);
            into.CompletedActions.push_back(std::move(r));
            continue;
        }
        // The message is built before the result is moved away on the next line, as it reads the
        // target and the error from it. Later failures are recorded but leave the first error in
        // place.
        if (!first) first = support::wrap(fmt::format("{} {}", phase.failure, r.Target), *r.Error);
        into.FailedActions.push_back(std::move(r));
    }
    if (first) return support::fail(*first);
    return {};
}

Status RecreateStrategy::instancesPhase(const Context& ctx, const DeploymentPlan& plan, ExecutionResult& result,
                                        const config::OrvaneConfig& cfg, const InstancePhase& phase) const {
    logf("{}", phase.started);
    const auto actions = rewritten(plan, phase.type, phase.reason, phase.selected);
    if (actions.empty()) {
        logf("{}", phase.nothingSelected);
        return {};
    }
    // A failed action does not show as a status here; it becomes one in recordInstanceResults,
    // which stores the results first, so an early return loses none of them.
    auto results = executeInstanceActionsWithRetry(ctx, actions, phase.op, cfg);
    if (auto st = recordInstanceResults(std::move(results), result, phase); !st) return st;
    // The number of selected actions equals the number done, because a single failure would
    // already have returned above.
    logf("{} {} instances", phase.completed, actions.size());
    return {};
}

Status RecreateStrategy::deleteAppPhase(const Context& ctx, const DeploymentPlan& plan,
                                        ExecutionResult& result) const {
    bool any = false;
    for (const auto* action : plan.AppActions()) {
        if (action->Type != ActionUpdate) continue;
        if (any && ctx.err()) return support::fail(*ctx.err());  // no next region once interrupted
        any = true;
        if (auto st = deleteApp(ctx, plan, *action->Desired, result); !st) return st;
    }
    if (!any) logf("Phase 2: No app deletion needed (new app)");
    return {};
}

// Sends a single request with no repeats, unlike the app creation. The recorded result holds the
// repository's bare error, while the returned status adds "failed to delete app" and, with several
// regions, the region.
Status RecreateStrategy::deleteApp(const Context& ctx, const DeploymentPlan& plan, const AppState& app,
                                   ExecutionResult& result) const {
    const std::string in = where(plan, app);
    logf("Phase 2: Deleting existing application{}", in);
    ActionResult r;
    r.Type = ActionDelete;
    r.Target = app.Name;
    r.Region = app.Region;
    if (auto st = appRepo_->DeleteApp(requestContext(ctx), app.Region, {app.Organization, app.Name, app.Version});
        !st) {
        r.Error = st.error();
        result.FailedActions.push_back(std::move(r));
        return support::fail(support::wrap("failed to delete app" + in, st.error()));
    }
    r.Success = true;
    r.Details = fmt::format("Deleted app {}", app.Name);
    result.CompletedActions.push_back(std::move(r));
    logf("Phase 2 complete: deleted existing application{}", in);
    return {};
}

Status RecreateStrategy::createAppPhase(const Context& ctx, const DeploymentPlan& plan, ExecutionResult& result,
                                        const config::OrvaneConfig& cfg, const std::string& manifest) const {
    bool any = false;
    for (const auto* planned : plan.AppActions()) {
        // CREATE and UPDATE both continue: an updated app was deleted in phase 2 and has to be
        // created anew.
        if (planned->Type == ActionNone) continue;
        if (any && ctx.err()) return support::fail(*ctx.err());  // no next region once interrupted
        any = true;
        const std::string in = where(plan, *planned->Desired);
        logf("Phase 3: Creating application{}", in);
        // Works on a copy because the plan is const and must keep its UPDATE, by which phase 4
        // still finds the unchanged instances to re-create.
        AppAction action = *planned;
        action.Type = ActionCreate;
        action.Reason = "Recreate strategy: creating app";
        ActionResult r = executeAppActionWithRetry(ctx, action, cfg, manifest);
        if (!r.Success) {
            // The error is wrapped before the result is moved into FailedActions, since it is read
            // from that result.
            auto err = support::wrap("failed to create app" + in, *r.Error);
            result.FailedActions.push_back(std::move(r));
            return support::fail(err);
        }
        result.CompletedActions.push_back(std::move(r));
        logf("Phase 3 complete: app created successfully{}", in);
    }
    if (!any) logf("Phase 3: No app creation needed");
    return {};
}

Status RecreateStrategy::healthCheckPhase(const Context& ctx, const DeploymentPlan& plan,
                                          const ExecutionResult& result) const {
    // Looks at all planned instance actions, not at the created ones, so a plan whose instances
    // are all unchanged still logs phase 5.
    if (plan.InstanceActions.empty()) return {};
    logf("Phase 5: Performing health checks");
    if (!config_.WaitForReady) {
        logf("Phase 5 complete: health check passed (no wait)");
        return {};
    }
    const std::vector<WaitedInstance> created = createdInstances(plan, result);
    logf("Phase 5: Waiting up to {} for {} instances to be ready", support::formatDuration(config_.HealthCheckTimeout),
         created.size());
    HealthWaitOptions opts;
    opts.Timeout = config_.HealthCheckTimeout;
    opts.MaxInFlight = config_.gate();
    // The wait reports through this strategy's logger and prefix. Capturing this is fine as the
    // object lives no longer than the call.
    const HealthWait wait(appInstRepo_, opts, [this](const std::string& line) { logf("{}", line); });
    if (auto st = wait.WaitReady(ctx, created); !st) return support::fail(support::wrap("health check failed", st.error()));
    logf("Phase 5 complete: {} instances ready", created.size());
    return {};
}

}  // namespace orvane::apply
