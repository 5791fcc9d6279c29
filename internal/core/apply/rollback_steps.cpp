#include "internal/core/apply/rollback_steps.hpp"

#include <fmt/format.h>

#include "internal/core/apply/resource_names.hpp"

namespace orvane::apply {
namespace {

bool sameSite(const config::InfraTemplate& a, const config::InfraTemplate& b) {
    return a.Region == b.Region && a.CloudletOrg == b.CloudletOrg && a.CloudletName == b.CloudletName;
}

// The app action the result was on: the plan's own in its region, or the old version it names.
const AppAction* appActedOn(const ActionResult& r, const DeploymentPlan& plan) {
    if (!r.AppVersion) return &plan.AppActionIn(r.Region);
    for (const auto& v : plan.Superseded) {
        const auto& old = v.App.Desired;
        if (old && old->Version == *r.AppVersion && (r.Region.empty() || old->Region == r.Region)) return &v.App;
    }
    return nullptr;
}

// The record planning read of the instance of that name on that site.
std::shared_ptr<const domain::AppInstance> instanceRecord(const std::string& name, const config::InfraTemplate& on,
                                                          const DeploymentPlan& plan) {
    auto found = [&](const InstanceAction& a) {
        return sameSite(a.Target, on) && a.InstanceName == name && a.Current && a.Current->Record;
    };
    for (const auto& a : plan.InstanceActions)
        if (found(a)) return a.Current->Record;
    for (const auto& v : plan.Superseded)
        for (const auto& a : v.Instances)
            if (found(a)) return a.Current->Record;
    return nullptr;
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
    const AppAction* app = appActedOn(r, plan);
    if (app && app->Desired) return describeApp(*app->Desired);
    if (r.AppVersion) return fmt::format("app {} version {}", r.Target, *r.AppVersion);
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
            RestoreStep s;
            s.name = describe(r, plan);
            const AppAction* app = appActedOn(r, plan);
            s.region = app && app->Desired ? app->Desired->Region : r.Region;
            if (app && app->Current) s.app = app->Current->Record;
            out.apps.push_back(std::move(s));
            continue;
        }
        RestoreStep s;
        s.name = describeInstance(r.Target, *on);
        s.region = on->Region;
        s.instance = instanceRecord(r.Target, *on, plan);
        out.instances.push_back(std::move(s));
    }
    return out;
}

}  // namespace orvane::apply
