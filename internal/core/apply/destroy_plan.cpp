// Planning a removal: the apps and instances of the file, looked up as the planner does.

#include <algorithm>

#include "internal/core/apply/desired_state.hpp"
#include "internal/core/apply/destroy.hpp"
#include "internal/core/apply/plan_text.hpp"
#include "internal/core/apply/regions.hpp"
#include "internal/core/apply/state_queries.hpp"

namespace orvane::apply {
namespace {

void planDeletion(InstanceAction& a) {
    a.Type = ActionDelete;
    a.Reason = "Instance will be destroyed";
}

// The action starts as "NONE" and becomes "DELETE" only when the query returns a record. Unlike an
// instance, a found app needs no ownership check: it was looked up by the file's own organization,
// name and version in this region.
Result<AppAction> planApp(const support::Context& ctx, ports::AppRepository& apps, const config::OrvaneConfig& cfg,
                          const std::string& region, const DestroyPlanOptions& opts) {
    auto desired = std::make_shared<AppState>();
    desired->Name = cfg.Metadata.Name;
    desired->Version = cfg.Metadata.AppVersion;
    desired->Organization = cfg.Metadata.Organization;
    desired->Region = region;
    AppAction a;
    a.Type = ActionNone;
    a.Desired = desired;
    a.Reason = "Application does not exist";
    // A not-found error is an answer here and leaves the action at "NONE". Any other error must
    // end the planning, or an app that could not be queried would be reported as absent.
    auto current = getCurrentAppState(ctx, apps, *desired, opts.Timeout);
    if (!current) {
        if (!isResourceNotFoundError(current.error()))
            return support::fail(support::wrap("failed to query current app state", current.error()));
        return a;
    }
    a.Current = std::make_shared<const AppState>(std::move(*current));
    a.Type = ActionDelete;
    a.Reason = "Application will be destroyed";
    return a;
}

// An instance of the file's name that runs some other app is not the file's to remove.
bool runsFileApp(const InstanceState& current, const config::OrvaneConfig& cfg) {
    return current.AppName == cfg.Metadata.Name && current.AppVersion == cfg.Metadata.AppVersion;
}

// The sites, the desired states and the answers run in step: index i means the same site in all
// three. An instance in the result therefore stands in file order, whatever order the queries
// finished in.
Result<std::vector<InstanceAction>> planInstances(const support::Context& ctx, ports::AppInstanceRepository& instances,
                                                  const config::OrvaneConfig& cfg, const DestroyPlanOptions& opts) {
    const auto sites = distinctSites(cfg);
    std::vector<InstanceState> desired;
    for (const auto& t : sites) desired.push_back(desiredInstanceState(cfg, t));
    // With ParallelQueries off the limit becomes 1, so the queries go out one after another and
    // MaxInFlight has no effect.
    auto answers = queryInstanceStates(ctx, instances, desired, opts.Timeout, opts.ParallelQueries ? opts.MaxInFlight : 1);

    std::vector<InstanceAction> actions;
    // The walk must go up from index 0: an answer beyond the first failure may be unfilled, and
    // the return below leaves the loop before one is dereferenced.
    for (std::size_t i = 0; i < sites.size(); ++i) {
        // The desired state is moved out only now, after the queries that read it have returned.
        // The reference stays valid for this pass alone, as the next emplace_back may move the
        // vector's elements.
        InstanceAction& a = actions.emplace_back(noActionFor(sites[i], std::move(desired[i]), "Instance does not exist"));
        auto& answer = *answers[i];  // filled up to the first failure, where the walk stops
        if (!answer) {
            if (!isResourceNotFoundError(answer.error()))
                return support::fail(support::wrap("failed to query current instance state", answer.error()));
            continue;
        }
        a.Current = std::make_shared<const InstanceState>(std::move(*answer));
        // Current is set in both cases. For a file declaring web 1.0, a record running web 1.0
        // becomes "DELETE", while one running api 2.0 stays "NONE" with a reason naming that app.
        if (runsFileApp(*a.Current, cfg))
            planDeletion(a);
        else
            a.Reason = "Instance runs " + a.Current->AppName + " " + a.Current->AppVersion + ", not this file's app: left alone";
    }
    return actions;
}

}  // namespace

// Apps are queried region by region before any instance, though their removal comes last. The
// first failed query ends the planning, so a caller gets a whole plan or an error.
Result<DestroyPlan> PlanDestroy(const support::Context& ctx, ports::AppRepository& apps,
                                ports::AppInstanceRepository& instances, const config::OrvaneConfig& cfg,
                                DestroyPlanOptions opts) {
    DestroyPlan plan;
    plan.ConfigName = cfg.Metadata.Name;
    plan.CreatedAt = std::chrono::system_clock::now();
    plan.DryRun = opts.DryRun;
    for (const auto& region : distinctRegions(cfg)) {
        auto app = planApp(ctx, apps, cfg, region, opts);
        if (!app) return support::fail(app.error());
        plan.AppActions.push_back(std::move(*app));
    }
    auto planned = planInstances(ctx, instances, cfg, opts);
    if (!planned) return support::fail(planned.error());
    plan.InstanceActions = std::move(*planned);
    const auto deletes = [](const auto& a) { return a.Type == ActionDelete; };
    plan.TotalActions = std::ranges::count_if(plan.InstanceActions, deletes) + std::ranges::count_if(plan.AppActions, deletes);
    return plan;
}

std::string DestroyPlan::GenerateSummary() const {
    std::string out = "Destroy plan for '" + ConfigName + "' (created: " + localRfc3339(CreatedAt) +
                      ", dry-run: " + (DryRun ? "true" : "false") + ")\n" + kSummaryRule + "\n";
    for (const auto& a : InstanceActions)
        out += "Instance '" + a.InstanceName + "' on '" + a.Target.CloudletName + "': " + a.Type + " - " + a.Reason + "\n";
    // The region is named only when the sites span several, one app in each.
    for (const auto& a : AppActions) {
        out += "Application '" + a.Desired->Name + "'";
        // Sites in EU and US give two app lines, told apart by " in 'EU'" and " in 'US'".
        if (AppActions.size() > 1) out += " in '" + a.Desired->Region + "'";
        out += ": " + a.Type + " - " + a.Reason + "\n";
    }
    out += kSummaryRule + "\nTotal actions: " + std::to_string(TotalActions) + "\n";
    return out;
}

}  // namespace orvane::apply
