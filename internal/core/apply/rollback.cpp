// Undoing what a failed run created: its creations, newest first, one call each.

#include <fmt/ranges.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/core/apply/resource_manager.hpp"
#include "internal/core/apply/resource_names.hpp"
#include "internal/core/apply/strategy.hpp"

namespace orvane::apply {

using support::Context;
using support::Status;

namespace {

// Where a created instance lives: the strategy records it; for a result without it, the first
// planned instance of that name. None: the result is the app's.
std::optional<config::InfraTemplate> createdOn(const ActionResult& r, const DeploymentPlan& plan) {
    if (r.Instance) return r.Instance;
    for (const auto& a : plan.InstanceActions)
        if (a.InstanceName == r.Target) return a.Target;
    return std::nullopt;
}

std::string describe(const ActionResult& r, const DeploymentPlan& plan) {
    if (auto on = createdOn(r, plan)) return describeInstance(r.Target, *on);
    if (const auto& app = plan.AppAction.Desired) return describeApp(*app);
    return fmt::format("app {}", r.Target);
}

}  // namespace

Status OrvaneResourceManager::RollbackDeployment(const Context& ctx, const ExecutionResult& result) {
    static const DeploymentPlan kNoPlan;
    const DeploymentPlan& plan = result.Plan ? *result.Plan : kNoPlan;
    logf("Starting rollback for deployment: {}", plan.ConfigName);

    // Deletions are not undone: what the strategy deleted stays deleted.
    std::vector<const ActionResult*> steps;
    for (auto it = result.CompletedActions.rbegin(); it != result.CompletedActions.rend(); ++it)
        if (it->Type == ActionCreate) steps.push_back(&*it);
    std::vector<std::string> left;
    for (const auto* r : steps) left.push_back(describe(*r, plan));
    if (rollbackWatcher_) rollbackWatcher_(left);

    std::vector<std::string> errors;
    std::size_t kept = 0;  // failed steps stay at the front of `left`
    for (const auto* r : steps) {
        if (auto st = rollbackCreateAction(ctx, *r, plan); !st) {
            errors.push_back(support::wrap(fmt::format("failed to rollback {}", r->Target), st.error()).text());
            ++kept;
        } else {
            logf("Successfully rolled back: {}", r->Target);
            left.erase(left.begin() + static_cast<std::ptrdiff_t>(kept));
        }
        if (rollbackWatcher_) rollbackWatcher_(left);
    }
    if (!errors.empty())
        return support::fail(fmt::format("rollback encountered {} errors: [{}]", errors.size(), fmt::join(errors, " ")));
    logf("Rollback completed successfully");
    return {};
}

Status OrvaneResourceManager::rollbackCreateAction(const Context& ctx, const ActionResult& r,
                                                   const DeploymentPlan& plan) {
    if (r.Type != ActionCreate) return {};
    if (auto on = createdOn(r, plan)) return rollbackInstance(ctx, r.Target, *on, plan);
    return rollbackApp(ctx, plan);
}

Status OrvaneResourceManager::rollbackApp(const Context& ctx, const DeploymentPlan& plan) {
    const auto& app = plan.AppAction.Desired;
    if (!app) return support::fail(std::string(kMissingDesiredState));
    return appRepo_->DeleteApp(ctx, app->Region, {app->Organization, app->Name, app->Version});
}

Status OrvaneResourceManager::rollbackInstance(const Context& ctx, const std::string& name,
                                               const config::InfraTemplate& on, const DeploymentPlan& plan) {
    const auto& app = plan.AppAction.Desired;
    if (!app) return support::fail(std::string(kMissingDesiredState));
    return appInstRepo_->DeleteAppInstance(ctx, on.Region, {app->Organization, name, {on.CloudletOrg, on.CloudletName}});
}

}  // namespace orvane::apply
