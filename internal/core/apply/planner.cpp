/*
 * Compares the wanted app and instances with what the repositories report and turns the
 * differences into one DeploymentPlan. Both public entry points lead to plan(), which settles the
 * app in each region first, then the instances, then the old versions that a side-by-side strategy
 * leaves to be removed. Only then are instances pulled into an app's re-creation, actions counted,
 * time estimated and the summary made, since each of these steps reads what the earlier ones left.
 * The first error ends planning and no partial plan is returned. With SkipStateCheck nothing is
 * queried and every app and instance is planned as a creation.
 */
#include "internal/core/apply/planner.hpp"

#include <fmt/ranges.h>

#include <algorithm>

#include "internal/core/apply/desired_state.hpp"
#include "internal/core/apply/digest.hpp"
#include "internal/core/apply/estimate_parts.hpp"
#include "internal/core/apply/regions.hpp"
#include "internal/core/apply/rolling_batches.hpp"
#include "internal/core/apply/state_queries.hpp"
#include "internal/core/apply/superseded.hpp"
#include "internal/support/output.hpp"

namespace orvane::apply {
namespace {

using std::chrono::seconds;

// The app is held once in each region the sites name. A file without sites (refused before
// planning) still plans one app, in no region.
std::vector<std::string> appRegions(const config::OrvaneConfig& cfg) {
    // The result has at least one entry, which desiredAppState needs for front() and plan() for
    // its first app action.
    auto regions = distinctRegions(cfg);
    if (regions.empty()) regions.emplace_back();
    return regions;
}

// The hash of the text that will be uploaded when the caller has it; the file read once more
// otherwise. No manifest file named: no hash, whatever the text.
Result<std::string> manifestHash(const config::OrvaneConfig& cfg, const std::optional<std::string_view>& manifest) {
    // A text that is given but empty is still hashed as text; only an absent one sends the planner
    // to the file.
    const std::string path = cfg.Spec.GetManifestFile();
    if (path.empty() || !manifest) return calculateManifestHash(path);
    return sha256Hex(*manifest);
}

// The app in its first region; it is the same in the others but for Region.
Result<AppState> desiredAppState(const config::OrvaneConfig& cfg, const std::optional<std::string_view>& manifest) {
    auto hash = manifestHash(cfg, manifest);
    if (!hash) return support::fail(support::wrap("failed to calculate manifest hash", hash.error()));
    AppState s;
    s.Name = cfg.Metadata.Name;
    s.Version = cfg.Metadata.AppVersion;
    s.Organization = cfg.Metadata.Organization;
    s.Region = appRegions(cfg).front();
    s.AppType = cfg.Spec.IsK8sApp() ? AppTypeKubernetes : AppTypeDocker;
    s.ManifestHash = std::move(*hash);
    // A null pointer stands for a configuration without a network section.
    s.OutboundConnections = convertNetworkRules(cfg.Spec.Network ? &*cfg.Spec.Network : nullptr);
    return s;
}

// Old versions go after the new one is up: their instances in one round, then each app.
support::Duration supersededTime(const DeploymentPlan& plan) {
    // The instance time is assigned, not added up: three old versions, two of them with instances,
    // cost one kInstanceDeleteTime and three kAppDeleteTime.
    support::Duration t{};
    for (const auto& v : plan.Superseded) {
        if (!v.Instances.empty()) t = kInstanceDeleteTime;
    }
    return t + static_cast<std::int64_t>(plan.Superseded.size()) * kAppDeleteTime;
}

// Instances are deployed in parallel, so only the slowest kind of instance action counts; the
// apps of several regions are made one after another.
support::Duration estimateDeploymentDuration(const DeploymentPlan& plan) {
    // App times add up over the regions: a create in one and an update in another take 30 + 15 =
    // 45 seconds.
    support::Duration app{};
    for (const auto* a : plan.AppActions()) {
        if (a->Type == ActionCreate) app += seconds(30);
        if (a->Type == ActionUpdate) app += seconds(15);
    }
    auto count = [&](std::string_view type) {
        return std::ranges::count_if(plan.InstanceActions, [&](const auto& a) { return a.Type == type; });
    };
    // Creates and updates overlap, so the longer of the two totals is taken, not their sum.
    const support::Duration instances = std::max(instanceRounds(count(ActionCreate), true) * kInstanceCreateTime,
                                                 instanceRounds(count(ActionUpdate), true) * kInstanceUpdateTime);
    return app + instances + supersededTime(plan) + seconds(30);
}

// The platform refuses to delete an app that still has instances, so re-creating the app takes
// every existing instance of its region down and up again: the plan says so instead of "No
// action needed".
void planRecreationsWithTheApp(DeploymentPlan& plan) {
    for (auto& a : plan.InstanceActions) {
        // Only instances that exist and were to be left alone are changed; creations and updates
        // already planned keep their own type and reason. The app action looked up is that of the
        // instance's own region, so an app update in one region does not touch instances in
        // another.
        if (a.Type != ActionNone || !a.Current || plan.AppActionIn(a.Target.Region).Type != ActionUpdate) continue;
        a.Type = ActionUpdate;
        a.Reason = "Recreated with the application";
    }
}

// Needs the final action types, and assigns EstimatedDuration outright, so anything extra has to
// be added after this call.
void calculatePlanMetadata(DeploymentPlan& plan) {
    plan.TotalActions = std::ranges::count_if(plan.AppActions(), [](const auto* a) { return a->Type != ActionNone; });
    plan.TotalActions += std::ranges::count_if(plan.InstanceActions, [](const auto& a) { return a.Type != ActionNone; });
    // An old version counts once for its app and once for each instance: one with three instances
    // adds four actions.
    for (const auto& v : plan.Superseded) plan.TotalActions += 1 + static_cast<std::int64_t>(v.Instances.size());
    plan.EstimatedDuration = estimateDeploymentDuration(plan);
}

// A resource the run creates, since the platform lacks it or was not asked.
template <class Action>
void planCreation(Action& a, std::string_view reason, std::string change) {
    a.Type = ActionCreate;
    a.Reason = reason;
    a.Changes = {std::move(change)};
}

// Puts the same error into the result and beside it, with no plan; warnings gathered before the
// failure are dropped.
Planned failed(support::Error err) { return Planned{PlanResult{nullptr, {}, err}, err}; }

}  // namespace

PlanOptions DefaultPlanOptions() { return PlanOptions{}; }

OrvanePlanner::OrvanePlanner(std::shared_ptr<ports::AppRepository> appRepo,
                             std::shared_ptr<ports::AppInstanceRepository> appInstRepo, Output out)
    : appRepo_(std::move(appRepo)), appInstRepo_(std::move(appInstRepo)), out_(std::move(out)) {
    // An empty output function is replaced here, so planAppAction can call out_ without testing
    // it.
    if (!out_) out_ = support::writeStdout;
}

std::unique_ptr<OrvanePlanner> NewPlanner(std::shared_ptr<ports::AppRepository> appRepo,
                                          std::shared_ptr<ports::AppInstanceRepository> appInstRepo) {
    return std::make_unique<OrvanePlanner>(std::move(appRepo), std::move(appInstRepo));
}

// No text is passed on, so the manifest hash comes from reading the file.
Planned OrvanePlanner::PlanWithOptions(const support::Context& ctx, const config::OrvaneConfig& cfg,
                                       PlanOptions opts) const {
    return plan(ctx, cfg, opts, std::nullopt);
}

// The hash is taken from the given text, so the plan describes exactly what the caller holds even
// if the file changes meanwhile.
Planned OrvanePlanner::PlanWithOptions(const support::Context& ctx, const config::OrvaneConfig& cfg, PlanOptions opts,
                                       std::string_view manifest) const {
    return plan(ctx, cfg, opts, manifest);
}

Planned OrvanePlanner::plan(const support::Context& ctx, const config::OrvaneConfig& cfg, const PlanOptions& opts,
                            const std::optional<std::string_view>& manifest) const {
    auto plan = std::make_shared<DeploymentPlan>();
    plan->ConfigName = cfg.Metadata.Name;
    plan->CreatedAt = std::chrono::system_clock::now();
    plan->DryRun = opts.DryRun;

    const std::string strategy = cfg.Spec.GetDeploymentStrategy();
    const bool sideBySide = keepsOldVersionsRunning(strategy);
    std::vector<std::string> warnings;
    auto desired = desiredAppState(cfg, manifest);
    if (!desired) return failed(desired.error());
    const auto regions = appRegions(cfg);
    for (std::size_t i = 0; i < regions.size(); ++i) {
        // One desired state is reused for all regions; planAppAction stores its own copy, so
        // changing Region here leaves earlier actions as they were.
        desired->Region = regions[i];
        auto app = planAppAction(ctx, *desired, opts, warnings);
        if (!app) return failed(app.error());
        if (sideBySide) {
            // Checked for each region before the action is moved into the plan; one refusal fails
            // the whole plan.
            if (auto ok = refuseChangeWithoutNewVersion(*app, cfg, strategy); !ok) return failed(ok.error());
        }
        // With three regions the first action goes to AppAction and the other two to
        // MoreAppActions, in region order.
        if (i == 0)
            plan->AppAction = std::move(*app);
        else
            plan->MoreAppActions.push_back(std::move(*app));
    }

    auto instances = planInstanceActions(ctx, cfg, opts);
    if (!instances) return failed(instances.error());
    plan->InstanceActions = std::move(*instances);

    // Each region's old versions, as its app is planned there.
    for (std::size_t i = 0; sideBySide && !opts.SkipStateCheck && i < regions.size(); ++i) {
        // A limit of one makes the queries run one at a time when parallel queries are off.
        const SupersededQuery query{regions[i], opts.Timeout, opts.ParallelQueries ? opts.MaxInFlight : 1};
        auto old = planSuperseded(ctx, *appRepo_, *appInstRepo_, cfg, query);
        if (!old) return failed(old.error());
        plan->Superseded.insert(plan->Superseded.end(), std::make_move_iterator(old->begin()),
                                std::make_move_iterator(old->end()));
    }

    // Must come before the counting: an instance turned from no action into an update here has to
    // appear in TotalActions and in the estimate.
    planRecreationsWithTheApp(*plan);
    calculatePlanMetadata(*plan);
    // Added after calculatePlanMetadata, which would otherwise overwrite it.
    if (strategy == StrategyRolling) plan->EstimatedDuration += rollingExtraTime(*plan, cfg.Spec.GetRollingBatchSize());
    plan->Summary = plan->GenerateSummary();
    if (auto valid = plan->Validate(); !valid) {
        // The result carries the error with its context, while the one beside it is the bare
        // validation error.
        return Planned{PlanResult{nullptr, {}, support::wrap("invalid deployment plan", valid.error())}, valid.error()};
    }
    return Planned{PlanResult{std::move(plan), std::move(warnings), std::nullopt}, std::nullopt};
}

Result<AppAction> OrvanePlanner::planAppAction(const support::Context& ctx, const AppState& desired,
                                               const PlanOptions& opts, std::vector<std::string>& warnings) const {
    AppAction action;
    action.Type = ActionNone;
    action.ManifestHash = desired.ManifestHash;
    // A copy, because the caller changes the region of its state for the next app.
    action.Desired = std::make_shared<const AppState>(desired);
    action.Reason = "No action needed";

    if (opts.SkipStateCheck) {
        planCreation(action, "Creating app (state check skipped)", "Create new application");
        return action;
    }
    auto current = getCurrentAppState(ctx, *appRepo_, *action.Desired, opts.Timeout);
    if (!current) {
        // Only a not-found answer means the app is absent. Any other failure ends planning, so
        // that an unreachable platform is not taken for a missing app and planned as a creation.
        if (!isResourceNotFoundError(current.error()))
            return support::fail(support::wrap("failed to query current app state", current.error()));
        planCreation(action, "Application does not exist", "Create new application");
        return action;
    }
    action.Current = std::make_shared<const AppState>(std::move(*current));
    auto cmp = compareAppStates(*action.Current, *action.Desired);
    action.ManifestChanged = cmp.ManifestChanged;
    if (cmp.Changes.empty()) return action;
    action.Type = ActionUpdate;
    action.Reason = "Application configuration has changed";
    action.Changes = std::move(cmp.Changes);
    // Printed at once for each changed region, as in "Changes: [a b]", unlike the warnings, which
    // are handed back with the plan.
    out_(fmt::format("Changes: [{}]\n", fmt::join(action.Changes, " ")));
    // One manifest for every region: said once, however many regions hold an older one.
    constexpr std::string_view kManifestWarning = "Manifest file has changed - instances may need to be recreated";
    if (cmp.ManifestChanged && std::ranges::find(warnings, kManifestWarning) == warnings.end())
        warnings.emplace_back(kManifestWarning);
    return action;
}

// Works in three passes: build all desired states, query them together, then walk the targets in
// order. Index i means the same instance in targets, desired and answers, and the actions come out
// in target order.
Result<std::vector<InstanceAction>> OrvanePlanner::planInstanceActions(const support::Context& ctx,
                                                                       const config::OrvaneConfig& cfg,
                                                                       const PlanOptions& opts) const {
    const auto& targets = cfg.Spec.InfraTemplate;
    std::vector<InstanceState> desired;
    desired.reserve(targets.size());
    for (const auto& t : targets) desired.push_back(desiredInstanceState(cfg, t));

    // With the state check skipped these stay unfilled, and the loop below moves on before reading
    // them.
    std::vector<InstanceAnswer> answers(targets.size());
    const std::size_t gate = opts.ParallelQueries ? opts.MaxInFlight : 1;
    if (!opts.SkipStateCheck) answers = queryInstanceStates(ctx, *appInstRepo_, desired, opts.Timeout, gate);

    std::vector<InstanceAction> actions;
    actions.reserve(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // The desired state is moved into the action here, so the queries that read it must have
        // finished by now.
        InstanceAction& a = actions.emplace_back(noActionFor(targets[i], std::move(desired[i]), "No action needed"));
        if (opts.SkipStateCheck) {
            planCreation(a, "Creating instance (state check skipped)", "Create new instance");
            continue;
        }
        auto& answer = *answers[i];  // filled up to the first failure, where the walk stops
        if (!answer) {
            // As with the app, only not-found leads to a creation; the first other failure in
            // target order is the one reported.
            if (!isResourceNotFoundError(answer.error()))
                return support::fail(support::wrap("failed to query current instance state", answer.error()));
            planCreation(a, "Instance does not exist", "Create new instance");
            continue;
        }
        // Kept even when nothing differs, since planRecreationsWithTheApp uses it to tell existing
        // instances from new ones.
        a.Current = std::make_shared<const InstanceState>(std::move(*answer));
        a.Changes = compareInstanceStates(*a.Current, *a.Desired);
        if (!a.Changes.empty()) {
            a.Type = ActionUpdate;
            a.Reason = "Instance configuration has changed";
        }
    }
    return actions;
}

}  // namespace orvane::apply
