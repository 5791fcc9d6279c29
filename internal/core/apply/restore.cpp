// Putting back what a failed run deleted, from the records that planning read: the app first,
// since the platform refuses an instance whose app is missing, then its instances, as many at
// once as the deployment's phases run.

#include <fmt/format.h>

#include <algorithm>

#include "internal/core/apply/action_retry.hpp"
#include "internal/core/apply/create_check.hpp"
#include "internal/core/apply/parallel_runner.hpp"
#include "internal/core/apply/resource_manager.hpp"
#include "internal/core/apply/rollback_steps.hpp"

namespace orvane::apply {

using support::Context;
using support::Error;
using support::Status;

namespace {

// What a create sends: the record's own settings, not what the platform reports of its life.
domain::App appToRestore(const domain::App& shown) {
    domain::App app = shown;
    app.Fields.clear();
    return app;
}

domain::AppInstance instanceToRestore(const domain::AppInstance& shown) {
    domain::AppInstance inst;
    inst.Key = shown.Key;
    inst.AppKey = shown.AppKey;
    inst.Flavor = shown.Flavor;
    return inst;
}

}  // namespace

std::optional<Error> OrvaneResourceManager::restore(const Context& ctx, const RestoreStep& step) {
    std::function<support::Result<FoundRecord>()> find;
    std::function<Status()> create;
    if (step.app) {
        find = [&, sent = appToRestore(*step.app)] { return findCreatedApp(ctx, *appRepo_, step.region, sent); };
        create = [&, sent = appToRestore(*step.app)] { return appRepo_->CreateApp(ctx, step.region, &sent); };
    } else {
        find = [&, sent = instanceToRestore(*step.instance)] {
            return findCreatedInstance(ctx, *appInstRepo_, step.region, sent);
        };
        create = [&, sent = instanceToRestore(*step.instance)] {
            return appInstRepo_->CreateAppInstance(ctx, step.region, &sent);
        };
    }
    CreateFollowUp followUp(step.name, find);
    if (step.mayExist) followUp.mayExist();
    const Attempt attempt{
        create,
        [&](std::int64_t n) { logf("Retrying restore of {} (attempt {}/{})", step.name, n, strategyConfig_.MaxRetries); },
        [&](const Error& e) { logf("Failed to restore {}: {} (will retry)", step.name, e.text()); },
        &followUp,
        [&] { logf("Restore of {} found it as sent after an answer was lost", step.name); },
    };
    return retryAction(ctx, strategyConfig_, attempt);
}

void OrvaneResourceManager::restoreDeleted(const Context& ctx, const RestoreSteps& steps, RollbackReport& report,
                                           std::vector<std::string>& errors) {
    auto restored = [&](const RestoreStep& s) {
        logf("Restored: {}", s.name);
        report.Restored.push_back(s.name);
        std::erase(report.NotRestored, s.name);
    };
    auto failed = [&](const RestoreStep& s, const Error& e) {
        errors.push_back(support::wrap(fmt::format("failed to restore {}", s.name), e).text());
    };
    // A plan made by hand may hold no record of what was deleted: nothing can be put back then,
    // and the report names it as missing, with the instances that need that app.
    auto known = [](const RestoreStep& s) { return s.app || s.instance; };
    // The apps, by region and version, that could not be put back: their instances cannot come
    // back without them.
    std::vector<std::pair<std::string, std::string>> unknownApps, failedApps;
    auto appOf = [](const RestoreStep& s) { return std::pair(s.region, s.version); };
    for (const auto& app : steps.apps) {
        if (!known(app)) {
            unknownApps.push_back(appOf(app));
            continue;
        }
        if (auto e = restore(ctx, app)) {
            failed(app, *e);
            failedApps.push_back(appOf(app));
        } else {
            restored(app);
        }
        watch(report);
    }
    auto among = [&](const auto& apps, const RestoreStep& s) { return std::ranges::find(apps, appOf(s)) != apps.end(); };
    for (const auto& s : steps.instances)
        if (known(s) && among(failedApps, s)) failed(s, Error::make("its application is missing"));
    auto restorable = [&](const RestoreStep& s) { return known(s) && !among(unknownApps, s) && !among(failedApps, s); };
    std::vector<std::optional<Error>> outcomes(steps.instances.size());
    StrategyConfig gates = strategyConfig_;
    gates.ParallelOperations = parallelLimit_ > 1;
    runEach(steps.instances.size(), gates.gate(),
            [&](std::size_t i) {
                if (restorable(steps.instances[i])) outcomes[i] = restore(ctx, steps.instances[i]);
            });
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (!restorable(steps.instances[i])) continue;
        if (outcomes[i])
            failed(steps.instances[i], *outcomes[i]);
        else
            restored(steps.instances[i]);
    }
    if (!steps.instances.empty()) watch(report);
}

}  // namespace orvane::apply
