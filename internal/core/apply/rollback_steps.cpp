#include "internal/core/apply/rollback_steps.hpp"

#include <fmt/format.h>

#include "internal/core/apply/create_check.hpp"
#include "internal/core/apply/desired_state.hpp"
#include "internal/core/apply/resource_names.hpp"

namespace orvane::apply {
namespace {

// The app action the result was on: the plan's own in its region, or the old version it names.
const AppAction* appActedOn(const ActionResult& r, const DeploymentPlan& plan) {
    if (!r.AppVersion) return &plan.AppActionIn(r.Region);
    for (const auto& v : plan.Superseded) {
        const auto& old = v.App.Desired;
        if (old && old->Version == *r.AppVersion && (r.Region.empty() || old->Region == r.Region)) return &v.App;
    }
    return nullptr;
}

// The app a deletion removed: an older version the run retired, or the file's own in the
// result's region.
RestoreStep deletedApp(const ActionResult& r, const DeploymentPlan& plan) {
    const AppAction* deleted = appActedOn(r, plan);
    const bool known = deleted && deleted->Desired;
    RestoreStep s;
    s.name = describe(r, plan);
    s.region = known ? deleted->Desired->Region : r.Region;
    s.version = known ? deleted->Desired->Version : r.AppVersion.value_or("");
    if (deleted && deleted->Current) s.app = deleted->Current->Record;
    return s;
}

// The instance a deletion removed, found by its name and site among the file's instances and
// the older versions'.
RestoreStep deletedInstance(const ActionResult& r, const config::InfraTemplate& on, const DeploymentPlan& plan) {
    RestoreStep s;
    s.name = describeInstance(r.Target, on);
    s.region = on.Region;
    auto take = [&](const InstanceAction& a) {
        if (s.instance || a.InstanceName != r.Target || !sameSite(a.Target, on) || !a.Current || !a.Current->Record) return;
        s.instance = a.Current->Record;
        s.version = s.instance->AppKey.Version;
    };
    for (const auto& a : plan.InstanceActions) take(a);
    for (const auto& v : plan.Superseded)
        for (const auto& a : v.Instances) take(a);
    return s;
}

// A deletion that failed without a refusal, or after an attempt that went unanswered, may have
// been carried out all the same.
bool mayHaveDeleted(const ActionResult& r) {
    if (r.Type != ActionDelete || !r.Error) return false;
    return r.OutcomeUnknown || classifyCreateFailure(*r.Error) == CreateFailure::Unknown || followsUnknownSend(*r.Error);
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
    // Creates of unknown outcome are the run's last steps: their instances go first, their apps
    // last, after any instances that need them.
    auto unknown = [&](bool instances) {
        for (auto it = result.FailedActions.rbegin(); it != result.FailedActions.rend(); ++it)
            if (it->Type == ActionCreate && it->OutcomeUnknown && it->Instance.has_value() == instances)
                out.push_back(&*it);
    };
    unknown(true);
    for (auto it = result.CompletedActions.rbegin(); it != result.CompletedActions.rend(); ++it)
        if (it->Type == ActionCreate) out.push_back(&*it);
    unknown(false);
    return out;
}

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
        RestoreStep s = on ? deletedInstance(r, *on, plan) : deletedApp(r, plan);
        s.mayExist = unsure;
        (on ? out.instances : out.apps).push_back(std::move(s));
    }
    return out;
}

}  // namespace orvane::apply
