// Undoing a failed run: what it created is deleted, newest first; then what it deleted is put
// back from the records kept at planning, the app first, then its instances. Each call is
// repeated as the forward run's are.

#include <fmt/ranges.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/core/apply/action_retry.hpp"
#include "internal/core/apply/resource_manager.hpp"
#include "internal/core/apply/rollback_steps.hpp"
#include "internal/core/apply/strategy.hpp"
#include "internal/core/domain/errors.hpp"

namespace orvane::apply {

using support::Context;
using support::Status;

// The report is local to this call, so a caller learns what is left only from the returned errors
// or through the watcher.
Status OrvaneResourceManager::RollbackDeployment(const Context& ctx, const ExecutionResult& result) {
    RollbackReport report;
    return rollback(ctx, result, report);
}

Status OrvaneResourceManager::rollback(const Context& ctx, const ExecutionResult& result, RollbackReport& report) {
    // Static, so the reference below stays valid when the result carries no plan.
    static const DeploymentPlan kNoPlan;
    const DeploymentPlan& plan = result.Plan ? *result.Plan : kNoPlan;
    logf("Starting rollback for deployment: {}", plan.ConfigName);

    const std::vector<const ActionResult*> removals = createdByRun(result);
    const RestoreSteps restores = deletedByRun(result, plan);
    // Every step is listed as outstanding before the first platform call, and names come off as
    // steps succeed. If the rollback stops midway, the watcher's last lists still hold whatever
    // was not undone.
    for (const auto* r : removals) report.NotRemoved.push_back(describe(*r, plan));
    for (const auto& a : restores.apps) report.NotRestored.push_back(a.name);
    for (const auto& i : restores.instances) report.NotRestored.push_back(i.name);
    watch(report);

    std::vector<std::string> errors;
    // A failed removal does not stop the restore: both halves append to the same errors, which are
    // joined into one failure at the end.
    removeCreated(ctx, removals, plan, report, errors);
    restoreDeleted(ctx, restores, report, errors);
    if (!errors.empty())
        return support::fail(fmt::format("rollback encountered {} errors: [{}]", errors.size(), fmt::join(errors, " ")));
    logf("Rollback completed successfully");
    return {};
}

// The watcher is optional. It gets the full remaining lists each time, not the change since the
// last call.
void OrvaneResourceManager::watch(const RollbackReport& report) const {
    if (rollbackWatcher_) rollbackWatcher_(report.NotRemoved, report.NotRestored);
}

// Relies on NotRemoved holding one name per removal, in the same order, as rollback() fills it.
// With A, B, C where only B fails: A is erased at index 0, B stays and kept becomes 1, then C is
// erased at index 1, leaving B.
void OrvaneResourceManager::removeCreated(const Context& ctx, const std::vector<const ActionResult*>& removals,
                                          const DeploymentPlan& plan, RollbackReport& report,
                                          std::vector<std::string>& errors) {
    std::size_t kept = 0;  // failed steps stay at the front of NotRemoved
    for (const auto* r : removals) {
        const std::string name = describe(*r, plan);
        const Attempt attempt{
            [&] { return rollbackCreateAction(ctx, *r, plan); },
            [&](std::int64_t n) { logf("Retrying rollback of {} (attempt {}/{})", name, n, strategyConfig_.MaxRetries); },
            [&](const support::Error& e) { logf("Failed to roll back {}: {} (will retry)", name, e.text()); },
        };
        if (auto e = retryAction(ctx, strategyConfig_, attempt)) {
            errors.push_back(support::wrap(fmt::format("failed to rollback {}", r->Target), *e).text());
            ++kept;
        } else {
            logf("Successfully rolled back: {}", r->Target);
            report.NotRemoved.erase(report.NotRemoved.begin() + static_cast<std::ptrdiff_t>(kept));
        }
        // Runs after failures too, so the watcher is called once per removal.
        watch(report);
    }
}

// A result that is not a create counts as success. For a create, createdOn decides the kind: a
// site means an instance was made there, none means the app.
Status OrvaneResourceManager::rollbackCreateAction(const Context& ctx, const ActionResult& r,
                                                   const DeploymentPlan& plan) {
    if (r.Type != ActionCreate) return {};
    auto on = createdOn(r, plan);
    Status st = on ? rollbackInstance(ctx, r.Target, *on, plan) : rollbackApp(ctx, r, plan);
    // A create of unknown outcome may have left nothing to delete.
    if (!st && r.OutcomeUnknown && domain::IsNotFoundError(st.error())) return {};
    return st;
}

Status OrvaneResourceManager::rollbackApp(const Context& ctx, const ActionResult& r, const DeploymentPlan& plan) {
    // The app is looked up by the result's region, since each region holds its own copy. Without a
    // desired state there is no key to delete by, so the step fails before any call.
    const auto& app = plan.AppActionIn(r.Region).Desired;
    if (!app) return support::fail(std::string(kMissingDesiredState));
    return appRepo_->DeleteApp(ctx, app->Region, {app->Organization, app->Name, app->Version});
}

Status OrvaneResourceManager::rollbackInstance(const Context& ctx, const std::string& name,
                                               const config::InfraTemplate& on, const DeploymentPlan& plan) {
    // Only the organization comes from the app here; the region and cloudlet come from the site
    // the instance was created on.
    const auto& app = plan.AppAction.Desired;
    if (!app) return support::fail(std::string(kMissingDesiredState));
    return appInstRepo_->DeleteAppInstance(ctx, on.Region, {app->Organization, name, {on.CloudletOrg, on.CloudletName}});
}

}  // namespace orvane::apply
