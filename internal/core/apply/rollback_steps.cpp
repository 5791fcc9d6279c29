#include "internal/core/apply/rollback_steps.hpp"

#include <fmt/format.h>

namespace orvane::apply {
namespace {

std::string describeApp(const AppState& app) {
    return fmt::format("app {}/{} version {} ({})", app.Organization, app.Name, app.Version, app.Region);
}

std::string describeInstance(const std::string& name, const config::InfraTemplate& on) {
    return fmt::format("instance {} on {}/{} ({})", name, on.CloudletOrg, on.CloudletName, on.Region);
}

bool sameSite(const config::InfraTemplate& a, const config::InfraTemplate& b) {
    return a.Region == b.Region && a.CloudletOrg == b.CloudletOrg && a.CloudletName == b.CloudletName;
}

}  // namespace

std::optional<config::InfraTemplate> createdOn(const ActionResult& r, const DeploymentPlan& plan) {
    if (r.Instance) return r.Instance;
    for (const auto& a : plan.InstanceActions)
        if (a.InstanceName == r.Target) return a.Target;
    return std::nullopt;
}

std::string describe(const ActionResult& r, const DeploymentPlan& plan) {
    if (auto on = createdOn(r, plan)) return describeInstance(r.Target, *on);
    if (const auto& app = plan.AppActionIn(r.Region).Desired) return describeApp(*app);
    return fmt::format("app {}", r.Target);
}

std::vector<const ActionResult*> createdByRun(const ExecutionResult& result) {
    std::vector<const ActionResult*> out;
    for (auto it = result.CompletedActions.rbegin(); it != result.CompletedActions.rend(); ++it)
        if (it->Type == ActionCreate) out.push_back(&*it);
    return out;
}

RestoreSteps deletedByRun(const ExecutionResult& result, const DeploymentPlan& plan) {
    RestoreSteps out;
    for (const auto& r : result.CompletedActions) {
        if (r.Type != ActionDelete) continue;
        auto on = createdOn(r, plan);
        if (!on) {
            const AppAction& app = plan.AppActionIn(r.Region);
            RestoreStep s;
            s.name = describe(r, plan);
            s.region = app.Desired ? app.Desired->Region : r.Region;
            if (app.Current) s.app = app.Current->Record;
            out.apps.push_back(std::move(s));
            continue;
        }
        RestoreStep s;
        s.name = describeInstance(r.Target, *on);
        s.region = on->Region;
        for (const auto& a : plan.InstanceActions)
            if (sameSite(a.Target, *on) && a.Current && a.Current->Record) {
                s.instance = a.Current->Record;
                break;
            }
        out.instances.push_back(std::move(s));
    }
    return out;
}

}  // namespace orvane::apply
