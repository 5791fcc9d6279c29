#include "internal/core/apply/rollback_steps.hpp"

#include <fmt/format.h>

#include "internal/core/apply/create_check.hpp"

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

namespace {

// A deletion that failed without a refusal may have been carried out all the same.
bool mayHaveDeleted(const ActionResult& r) {
    return r.Type == ActionDelete && r.Error && classifyCreateFailure(*r.Error) == CreateFailure::Unknown;
}

}  // namespace

RestoreSteps deletedByRun(const ExecutionResult& result, const DeploymentPlan& plan) {
    std::vector<std::pair<const ActionResult*, bool>> deleted;  // and whether it may still be there
    for (const auto& r : result.CompletedActions)
        if (r.Type == ActionDelete) deleted.emplace_back(&r, false);
    for (const auto& r : result.FailedActions)
        if (mayHaveDeleted(r)) deleted.emplace_back(&r, true);
    RestoreSteps out;
    for (const auto& [deletion, unsure] : deleted) {
        const ActionResult& r = *deletion;
        auto on = createdOn(r, plan);
        if (!on) {
            const AppAction& app = plan.AppActionIn(r.Region);
            RestoreStep s;
            s.name = describe(r, plan);
            s.region = app.Desired ? app.Desired->Region : r.Region;
            if (app.Current) s.app = app.Current->Record;
            s.mayExist = unsure;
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
        s.mayExist = unsure;
        out.instances.push_back(std::move(s));
    }
    return out;
}

}  // namespace orvane::apply
