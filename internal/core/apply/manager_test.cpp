/*
 * Runs the manager against a fake platform that stands for both repositories, and checks what was
 * called, logged and returned. A test sets hooks on the fake first, because apply() runs the whole
 * deployment, rollback included, before it returns: outcome decides how a call is answered, during
 * runs while a call is in flight, and showApp and showInstance answer the check made after a lost
 * creation. The fake's call list and the capturing logger are then read back, together with the
 * Applied that apply() stores. Order in those lists matters, as much of the rollback is specified
 * by its sequence.
 */
#include "internal/core/apply/manager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "internal/core/apply/fake_platform_test_util.hpp"

namespace orvane::apply {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// The manager's prefix. Filtering the log by it leaves out lines of other origin, and putting it
// before an expected text pins the line to the manager.
const std::string p = "[ResourceManager] ";

// Replaces StrategyConfig as a whole besides the two manager fields, so it must come before an
// option that changes a part of it. maxRetries counts repeats after the first attempt: 0 gives
// errors reading "failed after 1 attempts", 2 gives three attempts.
ResourceManagerOption settings(std::int64_t parallelLimit, std::int64_t maxRetries = 0, bool rollback = true) {
    return [=](ResourceManagerOptions& o) {
        o.ParallelLimit = parallelLimit;
        o.RollbackOnFail = rollback;
        o.StrategyConfig = testing::fastConfig(maxRetries);
    };
}

// One deployment with its doubles and its outcome. The plan is handed to apply() separately, so
// its targets need not match the three sites in cfg.
struct Deployment : Doubles {
    config::OrvaneConfig cfg = testing::k8sConfig({site(1), site(2), site(3)});
    Applied applied;

    // Leaving options out gives one operation at a time and no retries, while an explicit {} gives
    // the manager's own defaults, with five retries and parallel operations.
    void apply(std::shared_ptr<const DeploymentPlan> plan, std::vector<ResourceManagerOption> options = {settings(1)},
               const Context& ctx = Context::Background()) {
        options.insert(options.begin(), WithLogger(log));
        // The same fake serves as both repositories, so app and instance calls land in one list
        // and their relative order can be checked.
        auto manager = NewResourceManager(platform, platform, std::move(options));
        applied = manager->ApplyDeployment(ctx, std::move(plan), cfg, "manifest");
    }
    // The calls made after the first one of `op`, counting from it.
    Lines callsFrom(const std::string& op) const {
        const Lines all = platform->lines();
        // Matches by prefix: CreateApp also finds CreateAppInstance, and Delete finds both
        // deletions. Without a match the result is empty, which tests use to show that no such
        // call was made.
        auto it = std::find_if(all.begin(), all.end(), [&](const std::string& l) { return l.starts_with(op); });
        return Lines(it, all.end());
    }
};

// Refuses each call of that op whose target ends with the suffix, repeats included. The slash in
// /site-1 and the match at the end keep a name such as /site-11 or /other-site-1 out.
std::function<support::Status(const PlatformCall&)> failOn(std::string op, std::string suffix, std::string message) {
    return [=](const PlatformCall& c) -> support::Status {
        if (c.op == op && c.what.ends_with(suffix)) return support::fail(message);
        return {};
    };
}

TEST(ResourceManager, Defaults) {
    const ResourceManagerOptions d = DefaultResourceManagerOptions();
    EXPECT_EQ(d.ParallelLimit, 5);
    EXPECT_TRUE(d.RollbackOnFail);
    EXPECT_FALSE(d.Logger);
    EXPECT_FALSE(d.RollbackWatcher);
    EXPECT_EQ(d.StrategyConfig.MaxRetries, 5);
    EXPECT_EQ(d.StrategyConfig.HealthCheckTimeout, 5min);
    EXPECT_TRUE(d.StrategyConfig.ParallelOperations);
    EXPECT_EQ(d.StrategyConfig.RetryDelay, 10s);

    // Only a logger: the estimate shows parallel phases and five repeats 10 s apart; deleting the
    // app (a single call) fails, and the rollback runs.
    Deployment d2;
    d2.platform->outcome = FakePlatform::failing("DeleteApp", 0, "boom");
    d2.apply(planOf("UPDATE", testing::onSites("NONE", 3)), {});
    EXPECT_EQ(d2.log->with("Estimated").at(0), p + "Estimated deployment duration: 8m50s");
    EXPECT_EQ(d2.log->with("Using deployment strategy").at(0), p + "Using deployment strategy: recreate");
    EXPECT_EQ(d2.log->with("attempting rollback").size(), 1u);
    // The deletion of the app failed, so nothing had been created, and a rollback with nothing to
    // do still counts as performed.
    EXPECT_TRUE(d2.applied.result.RollbackPerformed);
}

TEST(ResourceManager, ParallelLimitOnlySwitchesParallelismOn) {
    // 0 and 1 run one creation at a time; 2 and 50 both reach five, so the number itself does not
    // set the width.
    for (std::int64_t limit : {0, 1, 2, 50}) {
        SCOPED_TRACE(limit);
        Deployment d;
        // Parallel creations are held until five are in flight together.
        if (limit > 1)
            d.platform->during = [&](const PlatformCall& c, const Context&) {
                // Set for the parallel limits alone, since a sequential run has one creation in
                // flight and would wait for five in vain.
                if (c.op == "CreateAppInstance") d.platform->awaitInFlight(5);
            };
        std::vector<std::pair<std::string_view, config::InfraTemplate>> targets;
        for (int i = 1; i <= 7; ++i) targets.emplace_back("CREATE", site(i));
        d.apply(planOf("CREATE", targets), {settings(limit)});
        EXPECT_FALSE(d.applied.error);
        EXPECT_EQ(d.platform->maxInFlight(), limit > 1 ? 5 : 1);
        EXPECT_EQ(d.applied.result.CompletedActions.size(), 8u);
    }
}

// Walks the early returns of ApplyDeployment. Rollback is on by default here, and still the
// platform must see no call, since nothing has run.
TEST(ResourceManager, FailuresBeforeExecution) {
    auto noDesired = planOf("CREATE", {});
    noDesired->AppAction.Desired.reset();
    struct Case {
        const char* name;
        std::shared_ptr<DeploymentPlan> plan;
        std::string strategy;
        bool noInstanceRepo;
        const char* error;
        const char* resultError;
    };
    const Case cases[] = {
        {"empty plan", planOf("NONE", {}), "", false, "deployment plan is empty - no actions to perform",
         "prerequisites validation failed: deployment plan is empty - no actions to perform"},
        {"repository missing", planOf("CREATE", {}), "", true, "repositories are not configured",
         "prerequisites validation failed: repositories are not configured"},
        {"rolling refuses an app changed in place", planOf("UPDATE", {}), "rolling", false,
         "the application changed but appVersion did not: rolling needs a new appVersion (or deploymentStrategy: recreate)",
         "strategy validation failed: the application changed but appVersion did not: rolling needs a new appVersion (or "
         "deploymentStrategy: recreate)"},
        {"blue-green refuses an app changed in place", planOf("UPDATE", {}), "  Blue-Green ", false,
         "the application changed but appVersion did not: blue-green needs a new appVersion (or deploymentStrategy: "
         "recreate)",
         "strategy validation failed: the application changed but appVersion did not: blue-green needs a new "
         "appVersion (or deploymentStrategy: recreate)"},
        {"unknown", planOf("CREATE", {}), "canary", false, "unknown deployment strategy: canary",
         "failed to create deployment strategy: unknown deployment strategy: canary"},
        {"plan without desired state", noDesired, "", false, "deployment plan has an action without a desired state",
         "strategy validation failed: deployment plan has an action without a desired state"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Deployment d;
        // The padded and capitalised "  Blue-Green " has to reach the blue-green strategy, and an
        // empty name is accepted as well, as the strategy errors expected in those rows show.
        d.cfg.Spec.DeploymentStrategy = c.strategy;
        auto manager = NewResourceManager(d.platform, c.noInstanceRepo ? nullptr : d.platform, {WithLogger(d.log)});
        const Applied a = manager->ApplyDeployment(Context::Background(), c.plan, d.cfg, "manifest");
        EXPECT_TRUE(d.platform->calls().empty());
        ASSERT_TRUE(a.error);
        EXPECT_EQ(a.error->text(), c.error);
        ASSERT_TRUE(a.result.Error);
        EXPECT_EQ(a.result.Error->text(), c.resultError);
        // The wrapped error must still be recognised as the cause, so a caller can test either
        // one.
        EXPECT_TRUE(a.result.Error->is(*a.error));
        EXPECT_EQ(a.result.Plan, c.plan);
        EXPECT_FALSE(a.result.Success);
        EXPECT_EQ(a.result.Duration, 0ns);
        EXPECT_TRUE(a.result.CompletedActions.empty());
        EXPECT_TRUE(a.result.FailedActions.empty());
        // This line is logged before the first check, so it opens the log whichever step refuses.
        EXPECT_EQ(d.log->lines().at(0), p + "Starting deployment: web");
    }
}

// The app and its instance are unchanged, which is still a plan to run: it passes the
// prerequisites, executes and succeeds without a platform call.
TEST(ResourceManager, SuccessfulDeploymentLog) {
    Deployment d;
    d.apply(planOf("NONE", testing::onSites("NONE", 1)));
    EXPECT_FALSE(d.applied.error);
    EXPECT_TRUE(d.applied.result.Success);
    Lines mine = d.log->with(p);
    ASSERT_EQ(mine.size(), 6u);
    // The duration differs from run to run, so the last line is built from the result and taken
    // off before the fixed lines are compared.
    EXPECT_EQ(mine.back(), p + "Deployment completed successfully in " +
                               support::formatDuration(d.applied.result.Duration));
    mine.pop_back();
    EXPECT_EQ(mine, (Lines{p + "Starting deployment: web", p + "Validating deployment prerequisites for: web",
                           p + "Prerequisites validation passed", p + "Using deployment strategy: recreate",
                           p + "Estimated deployment duration: 7m30s"}));
    // Nothing changed: the instance keeps running.
    EXPECT_TRUE(d.platform->lines().empty());
}

// Undoing runs backwards, since the instances belong to the app: they are deleted first, newest
// before oldest, and the app last.
TEST(ResourceManager, RollbackDeletesEachCreatedInstanceOnItsCloudletThenTheApp) {
    {
        SCOPED_TRACE("app and one instance created, the second fails");
        Deployment d;
        d.platform->outcome = failOn("CreateAppInstance", "/site-2", "no capacity");
        d.apply(planOf("CREATE", testing::onSites("CREATE", 2)));
        EXPECT_EQ(d.callsFrom("DeleteAppInstance"), (Lines{"DeleteAppInstance " + kInst + "1 EU",
                                                           "DeleteApp acme/web/1.0 EU"}));
        EXPECT_EQ(d.log->with(p + "Successfully rolled back: "),
                  (Lines{p + "Successfully rolled back: web-1.0-instance", p + "Successfully rolled back: web"}));
        EXPECT_EQ(d.log->with(p + "Deployment failed, attempting rollback...").size(), 1u);
        EXPECT_EQ(d.log->with(p + "Starting rollback for deployment: web").size(), 1u);
        EXPECT_EQ(d.log->lines().back(), p + "Rollback completed successfully");
        EXPECT_TRUE(d.applied.result.RollbackPerformed);
        EXPECT_TRUE(d.applied.result.RollbackSuccess);
        ASSERT_TRUE(d.applied.error);
        // The error stays that of the deployment; a rollback that went well does not hide it.
        EXPECT_EQ(d.applied.error->text(),
                  "failed to create instance web-1.0-instance: failed after 1 attempts: failed to create instance: "
                  "no capacity");
        EXPECT_TRUE(d.log->with("Deployment completed successfully").empty());
    }
    {
        SCOPED_TRACE("three of four created in two regions, parallel");
        Deployment d;
        // site-3 fails while its neighbours go through, so sites 1, 2 and 4 have to go. They are
        // deleted as 4, 2, 1, the reverse of the plan and not of the order in which parallel calls
        // happened to finish, each in the region it was created in.
        d.platform->outcome = failOn("CreateAppInstance", "/site-3", "no capacity");
        // clang-format off
        d.apply(planOf("CREATE", {{"CREATE", site(1)}, {"CREATE", site(2, "US")}, {"CREATE", site(3)},
                                  {"CREATE", site(4, "US")}}),
                {settings(5)});
        // clang-format on
        EXPECT_EQ(d.callsFrom("DeleteAppInstance"),
                  (Lines{"DeleteAppInstance " + kInst + "4 US", "DeleteAppInstance " + kInst + "2 US",
                         "DeleteAppInstance " + kInst + "1 EU", "DeleteApp acme/web/1.0 EU"}));
        EXPECT_TRUE(d.applied.result.RollbackSuccess);
    }
}

// The plan carries no records of what was there before, so the deleted app cannot be put back.
// Nothing was created either: the rollback makes no call and still counts as successful.
TEST(ResourceManager, DeletionsAreNotUndone) {
    Deployment d;
    d.platform->outcome = FakePlatform::failing("CreateApp", 0, "boom");
    d.apply(planOf("UPDATE", testing::onSites("NONE", 2)));
    EXPECT_EQ(d.callsFrom("CreateApp"), Lines{"CreateApp acme/web/1.0 EU"}) << "nothing to roll back";
    EXPECT_EQ(d.applied.error->text(), "failed to create app: failed after 1 attempts: failed to create application: boom");
    EXPECT_TRUE(d.applied.result.RollbackPerformed);
    EXPECT_TRUE(d.applied.result.RollbackSuccess);
    EXPECT_EQ(d.log->lines().back(), p + "Rollback completed successfully");
}

// What the run deleted comes back from the records read at planning: the app first, then its
// instances, after what the run created is gone.
TEST(ResourceManager, RollbackRestoresWhatTheRunDeleted) {
    const std::string app = "app acme/web version 1.0 (EU)";
    const auto on = [](int n) { return "instance web-1.0-instance on operator-a/site-" + std::to_string(n) + " (EU)"; };
    {
        SCOPED_TRACE("the new app fails: the old one and both instances come back");
        Deployment d;
        // The first CreateApp, the new app, is refused; the second is the rollback's and goes
        // through.
        d.platform->outcome = FakePlatform::failing("CreateApp", 1, "boom");
        // The watcher's second list holds what is still to be put back. Keeping the last one seen
        // shows that it is empty when the rollback ends.
        Lines missing;
        d.apply(withRecords(planOf("UPDATE", testing::onSites("UPDATE", 2))),
                {settings(1), WithRollbackWatcher([&](const Lines&, const Lines& m) { missing = m; })});
        EXPECT_EQ(d.callsFrom("CreateApp"), (Lines{"CreateApp acme/web/1.0 EU", "CreateApp acme/web/1.0 EU",
                                                   "CreateAppInstance " + kInst + "1 EU", "CreateAppInstance " + kInst + "2 EU"}));
        const auto calls = d.platform->calls();
        // The last three calls are the restored app and its two instances, so the app sits third
        // from the end.
        const auto& restoredApp = calls[calls.size() - 3].app;
        ASSERT_TRUE(restoredApp);
        // old marks the content of the records, which tells the restored resource from the one the
        // plan wanted.
        EXPECT_EQ(restoredApp->DeploymentManifest, "old");
        EXPECT_TRUE(restoredApp->Fields.empty());
        EXPECT_EQ(calls.back().inst->Flavor.Name, "old");
        EXPECT_EQ(calls.back().inst->State, "") << "what the platform reports is not sent";
        ASSERT_TRUE(d.applied.result.Rollback);
        EXPECT_EQ(d.applied.result.Rollback->Restored, (Lines{app, on(1), on(2)}));
        EXPECT_TRUE(d.applied.result.Rollback->NotRestored.empty());
        EXPECT_TRUE(missing.empty());
        EXPECT_TRUE(d.applied.result.RollbackSuccess);
        EXPECT_EQ(d.log->with(p + "Restored: "), (Lines{p + "Restored: " + app, p + "Restored: " + on(1), p + "Restored: " + on(2)}));
        EXPECT_EQ(d.applied.error->text(), "failed to create app: failed after 1 attempts: failed to create application: boom");
    }
    {
        SCOPED_TRACE("an instance fails: the new ones and the new app go, then the old ones come back");
        Deployment d;
        // Chosen by count and not by site, because site-2 is created again during the rollback:
        // that is the fifth creation and must pass. Creations 1 to 3 are the run's, with the
        // second refused, and 4 and 5 put the old instances back. site-3 was new in this plan, so
        // it is deleted and not restored.
        d.platform->outcome = [](const PlatformCall& c) -> support::Status {
            if (c.op == "CreateAppInstance" && c.nth == 2) return support::fail("no capacity");
            return {};
        };
        d.apply(withRecords(planOf("UPDATE", {{"NONE", site(1)}, {"NONE", site(2)}, {"CREATE", site(3)}})));
        EXPECT_EQ(d.callsFrom("CreateAppInstance"),
                  (Lines{"CreateAppInstance " + kInst + "1 EU", "CreateAppInstance " + kInst + "2 EU",
                         "CreateAppInstance " + kInst + "3 EU", "DeleteAppInstance " + kInst + "3 EU",
                         "DeleteAppInstance " + kInst + "1 EU", "DeleteApp acme/web/1.0 EU", "CreateApp acme/web/1.0 EU",
                         "CreateAppInstance " + kInst + "1 EU", "CreateAppInstance " + kInst + "2 EU"}));
        EXPECT_EQ(d.applied.result.Rollback->Restored, (Lines{app, on(1), on(2)}));
        EXPECT_TRUE(d.applied.result.RollbackSuccess);
    }
    {
        SCOPED_TRACE("the old app cannot come back: nor can its instances, and all are named");
        Deployment d;
        d.platform->outcome = FakePlatform::failing("CreateApp", 0, "refused");
        d.apply(withRecords(planOf("UPDATE", testing::onSites("NONE", 2))), {settings(1, 2)});
        // Two retries mean three attempts each way, 3 + 3 = 6. The prefix would also match
        // instance creations, so the count shows that none was tried for an app that is missing.
        EXPECT_EQ(d.callsFrom("CreateApp").size(), 6u) << "three forward attempts, three to restore, no instance";
        EXPECT_EQ(d.log->with("Retrying restore of " + app).size(), 2u);
        EXPECT_TRUE(d.applied.result.Rollback->Restored.empty());
        EXPECT_EQ(d.applied.result.Rollback->NotRestored, (Lines{app, on(1), on(2)}));
        EXPECT_FALSE(d.applied.result.RollbackSuccess);
        // The instances are counted as errors without a call of their own: one refused app and two
        // instances left without it make three.
        EXPECT_EQ(d.log->with("Rollback failed").at(0),
                  p + "Rollback failed: rollback encountered 3 errors: [failed to restore " + app +
                      ": failed after 3 attempts: refused failed to restore " + on(1) +
                      ": its application is missing failed to restore " + on(2) + ": its application is missing]");
    }
}

// A create whose answer was lost and whose check failed as well may have left its record: the
// rollback deletes it as it deletes the run's creations (gone already counts), and names it when
// it cannot.
TEST(ResourceManager, ACreateOfUnknownOutcomeIsRemovedOrNamed) {
    const std::string inst = "instance web-1.0-instance on operator-a/site-1 (EU)";
    const std::string app = "app acme/web version 1.0 (EU)";
    const support::Error lost = support::Error::make("connection reset by peer");
    const support::Error instGone(domain::ErrInstanceNotFound()), appGone(domain::ErrAppNotFound());
    // Instance creation comes after the app's, so a lost instance leaves two things to delete.
    // When the app's own answer is lost, no instance has been created.
    const Lines both{"DeleteAppInstance " + kInst + "1 EU", "DeleteApp acme/web/1.0 EU"};
    const Lines appOnly{"DeleteApp acme/web/1.0 EU"};
    // clang-format off
    struct Case {
        const char* name;
        std::string create;                      // the op whose answer is lost
        bool showFails;                          // else the check finds nothing
        std::optional<support::Error> deletion;  // the answer to the rollback's deletion of it
        Lines deletes;                           // the calls from the first deletion on
        Lines notRemoved;
    } cases[] = {
        {"instance deleted", "CreateAppInstance", true, std::nullopt, both, {}},
        {"instance not found: gone", "CreateAppInstance", true, instGone, both, {}},
        {"instance deletion fails: named", "CreateAppInstance", true, lost, both, {inst}},
        {"instance checked and not there: left alone", "CreateAppInstance", false, lost, appOnly, {}},
        {"app deletion fails: named", "CreateApp", true, lost, appOnly, {app}},
        {"app not found: gone", "CreateApp", true, appGone, appOnly, {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Deployment d;
        // Cuts off Create, six letters, so CreateAppInstance gives DeleteAppInstance.
        const std::string deleteOp = "Delete" + c.create.substr(6);
        d.platform->outcome = [&](const PlatformCall& call) -> support::Status {
            if (call.op == c.create) return support::fail(lost);
            // Without a set answer the deletion succeeds. In the row where the check finds nothing
            // the answer is set but goes unused, as the rollback does not delete that instance.
            if (call.op == deleteOp && c.deletion) return support::fail(*c.deletion);
            return {};
        };
        if (c.showFails) {
            d.platform->showApp = [](const std::string&, const domain::AppKey&) -> Result<domain::App> {
                return support::fail("connection refused");
            };
            d.platform->showInstance = [](const std::string&, const domain::AppInstanceKey&) -> Result<domain::AppInstance> {
                return support::fail("connection refused");
            };
        }
        Lines firstLeft;
        d.apply(planOf("CREATE", testing::onSites("CREATE", 1)),
                {settings(1), WithRollbackWatcher([&](const Lines& left, const Lines&) {
                     // Keeps the list of the first call, made before a deletion has been tried.
                     if (firstLeft.empty()) firstLeft = left;
                 })});
        EXPECT_EQ(d.callsFrom("Delete"), c.deletes);
        ASSERT_TRUE(d.applied.result.Rollback);
        EXPECT_EQ(d.applied.result.Rollback->NotRemoved, c.notRemoved);
        // A not found answer leaves NotRemoved empty: the record is gone, which is what the
        // rollback wanted.
        EXPECT_EQ(d.applied.result.RollbackSuccess, c.notRemoved.empty());
        ASSERT_TRUE(d.applied.error);
        EXPECT_NE(d.applied.error->text().find("failed after 1 attempts"), std::string::npos) << d.applied.error->text();
        EXPECT_EQ(d.log->with("may have been created by this run: an answer was lost and its check failed").size(),
                  c.showFails ? 1u : 0u);
        // From the start of the rollback a second signal would name it.
        if (c.showFails) {
            ASSERT_FALSE(firstLeft.empty());
            EXPECT_EQ(firstLeft.front(), c.create == "CreateApp" ? app : inst);
        }
    }
}

// A deletion answered "not found" after a send whose outcome was unknown was most likely carried
// out: it is put back, as a deletion left without an answer is. A plain refusal is not.
TEST(ResourceManager, ADeletionRefusedAfterALostAnswerIsRestored) {
    const std::string inst = "instance web-1.0-instance on operator-a/site-1 (EU)";
    const auto del = "DeleteAppInstance " + kInst + "1 EU", put = "CreateAppInstance " + kInst + "1 EU";
    // clang-format off
    struct Case {
        const char* name;
        std::vector<support::Error> answers;  // to the deletion's attempts
        Lines calls;
        Lines restored;
    } cases[] = {
        {"lost, then not found", {support::Error::make("connection reset by peer"), answered(404)}, {del, del, put}, {inst}},
        {"not found after the transport's own repeat", {answered(404, true), answered(404, true)}, {del, del, put}, {inst}},
        {"refused", {answered(400), answered(400)}, {del, del}, {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Deployment d;
        d.platform->outcome = [&](const PlatformCall& call) -> support::Status {
            // nth starts at 1, so the first attempt takes answers[0]. at() throws on a third
            // deletion, for which no row has an answer.
            if (call.op == "DeleteAppInstance") return support::fail(c.answers.at(call.nth - 1));
            return {};
        };
        // One retry gives two attempts at the deletion. Both fail, so the run does not get to its
        // own creation, and a put in the list comes from the rollback.
        d.apply(withRecords(planOf("NONE", {{"UPDATE", site(1)}})), {settings(1, 1)});
        EXPECT_EQ(d.platform->lines(), c.calls);
        ASSERT_TRUE(d.applied.result.Rollback);
        EXPECT_EQ(d.applied.result.Rollback->Restored, c.restored);
        // Empty for the refused row as well: that instance was not taken for deleted, so there is
        // nothing to miss.
        EXPECT_TRUE(d.applied.result.Rollback->NotRestored.empty());
    }
}

// Each region's app is rolled back and put back in its own region, and an app that cannot come
// back keeps out only the instances of its region.
TEST(ResourceManager, RollbackInTwoRegions) {
    const auto us = [](int n) { return site(n, "US"); };
    const std::string euApp = "app acme/web version 1.0 (EU)", usApp = "app acme/web version 1.0 (US)";
    const std::string eu1 = "instance web-1.0-instance on operator-a/site-1 (EU)";
    const std::string us2 = "instance web-1.0-instance on operator-a/site-2 (US)";
    {
        SCOPED_TRACE("the second region's new app fails: the first region's old app and instance come back");
        Deployment d;
        // The creations are EU, then US, which is refused, then EU again from the rollback, which
        // as the third goes through.
        d.platform->outcome = FakePlatform::failing("CreateApp", 2, "boom");
        // The US app is new in this plan, so its region has nothing to put back; in EU the new app
        // is deleted, then the old app and its instance return.
        d.apply(withRecords(alsoIn(planOf("UPDATE", {{"NONE", site(1)}, {"CREATE", us(2)}}), "US", "CREATE")));
        EXPECT_EQ(d.callsFrom("CreateApp"),
                  (Lines{"CreateApp acme/web/1.0 EU", "CreateApp acme/web/1.0 US", "DeleteApp acme/web/1.0 EU",
                         "CreateApp acme/web/1.0 EU", "CreateAppInstance " + kInst + "1 EU"}));
        EXPECT_EQ(d.applied.result.Rollback->Restored, (Lines{euApp, eu1}));
        EXPECT_TRUE(d.applied.result.RollbackSuccess);
    }
    {
        SCOPED_TRACE("an instance fails: the new instances go, then each region's app in its region");
        Deployment d;
        // Two instances were created before site-3 failed. Both go before either app, and the apps
        // too go in reverse, US before EU.
        d.platform->outcome = failOn("CreateAppInstance", "/site-3", "no capacity");
        d.apply(withRecords(alsoIn(planOf("CREATE", {{"CREATE", site(1)}, {"CREATE", us(2)}, {"CREATE", us(3)}}), "US",
                                   "CREATE")));
        EXPECT_EQ(d.callsFrom("DeleteAppInstance"),
                  (Lines{"DeleteAppInstance " + kInst + "2 US", "DeleteAppInstance " + kInst + "1 EU",
                         "DeleteApp acme/web/1.0 US", "DeleteApp acme/web/1.0 EU"}));
        EXPECT_TRUE(d.applied.result.RollbackSuccess);
    }
    {
        SCOPED_TRACE("the US app cannot come back: the EU instance still does");
        Deployment d;
        d.platform->outcome = [](const PlatformCall& c) -> support::Status {
            // Refused by region, so both the run's creation and the restore of the US app fail
            // while EU stays reachable.
            if (c.op == "CreateApp" && c.region == "US") return support::fail("refused");
            return {};
        };
        d.apply(withRecords(alsoIn(planOf("UPDATE", {{"NONE", site(1)}, {"NONE", us(2)}}), "US", "UPDATE")));
        EXPECT_EQ(d.applied.result.Rollback->Restored, (Lines{euApp, eu1}));
        EXPECT_EQ(d.applied.result.Rollback->NotRestored, (Lines{usApp, us2}));
        EXPECT_EQ(d.log->with("Rollback failed").at(0),
                  p + "Rollback failed: rollback encountered 2 errors: [failed to restore " + usApp +
                      ": failed after 1 attempts: refused failed to restore " + us2 + ": its application is missing]");
    }
}

// A rollback call answered with an error is repeated as the forward run's calls are.
TEST(ResourceManager, RollbackCallsAreRepeated) {
    Deployment d;
    d.platform->outcome = [](const PlatformCall& c) -> support::Status {
        if (c.op == "CreateAppInstance") return support::fail("no capacity");
        // Just the first deletion is refused, so the one retry that settings(1, 1) allows is
        // enough and the rollback succeeds.
        if (c.op == "DeleteApp" && c.nth == 1) return support::fail("busy");
        return {};
    };
    d.apply(planOf("CREATE", testing::onSites("CREATE", 1)), {settings(1, 1)});
    EXPECT_EQ(d.callsFrom("DeleteApp"), (Lines{"DeleteApp acme/web/1.0 EU", "DeleteApp acme/web/1.0 EU"}));
    EXPECT_EQ(d.log->with("Failed to roll back app acme/web version 1.0 (EU): busy (will retry)").size(), 1u);
    EXPECT_EQ(d.log->with("Retrying rollback of app acme/web version 1.0 (EU) (attempt 1/1)").size(), 1u);
    EXPECT_TRUE(d.applied.result.RollbackSuccess);
    EXPECT_TRUE(d.applied.result.Rollback->NotRemoved.empty());
}

TEST(ResourceManager, NoRollbackWhenSwitchedOff) {
    Deployment d;
    d.platform->outcome = failOn("CreateAppInstance", "/site-2", "boom");
    d.apply(planOf("CREATE", testing::onSites("CREATE", 2)), {settings(1, 0, false)});
    // The prefix matches DeleteAppInstance too, so no deletion at all was made.
    EXPECT_TRUE(d.callsFrom("DeleteApp").empty());
    // Without its first letter the word matches Rollback and rollback alike.
    EXPECT_TRUE(d.log->with("ollback").empty());
    EXPECT_FALSE(d.applied.result.RollbackPerformed);
    EXPECT_TRUE(d.applied.error);
    EXPECT_EQ(d.applied.result.CompletedActions.size(), 2u);
}

TEST(ResourceManager, FailedRollbackStepsAreCollectedAndTheRestStillRun) {
    Deployment d;
    std::vector<std::vector<std::string>> seen;
    d.platform->outcome = [](const PlatformCall& c) -> support::Status {
        if (c.op == "CreateAppInstance" && c.what.ends_with("/site-3")) return support::fail("no capacity");
        // The app and site-2 refuse to go, site-1 between them does not: a failed step must not
        // stop the ones after it.
        if (c.op == "DeleteApp" || (c.op == "DeleteAppInstance" && c.what.ends_with("/site-2")))
            return support::fail("gone");
        return {};
    };
    d.apply(planOf("CREATE", testing::onSites("CREATE", 3)),
            {settings(1), WithRollbackWatcher([&](const Lines& left, const Lines&) { seen.push_back(left); })});
    EXPECT_EQ(d.callsFrom("DeleteAppInstance"), (Lines{"DeleteAppInstance " + kInst + "2 EU",
                                                       "DeleteAppInstance " + kInst + "1 EU",
                                                       "DeleteApp acme/web/1.0 EU"}));
    EXPECT_EQ(d.log->with("Rollback failed").at(0),
              p + "Rollback failed: rollback encountered 2 errors: [failed to rollback web-1.0-instance: failed after 1 "
                  "attempts: gone failed to rollback web: failed after 1 attempts: gone]");
    EXPECT_EQ(d.log->with(p + "Successfully rolled back: ").size(), 1u);
    EXPECT_TRUE(d.log->with("Rollback completed successfully").empty());
    // Performed is false as well, since the manager sets both flags in the same branch, after a
    // rollback without an error.
    EXPECT_FALSE(d.applied.result.RollbackPerformed);
    EXPECT_FALSE(d.applied.result.RollbackSuccess);
    EXPECT_EQ(d.applied.error->text(), "failed to create instance web-1.0-instance: failed after 1 attempts: "
                                       "failed to create instance: no capacity");

    // What a failed step could not remove stays in the list.
    const std::string s2 = "instance web-1.0-instance on operator-a/site-2 (EU)";
    const std::string s1 = "instance web-1.0-instance on operator-a/site-1 (EU)";
    const std::string app = "app acme/web version 1.0 (EU)";
    // One list at the start and one after each of three steps: site-2 fails and stays, site-1
    // goes, the app fails and stays.
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{s2, s1, app}, {s2, s1, app}, {s2, app}, {s2, app}}));
}

// Calls the rollback directly on a result built by hand, which needs a plan and completed actions
// but no earlier run.
TEST(ResourceManager, RollbackDeploymentOnItsOwn) {
    auto platform = std::make_shared<FakePlatform>();
    auto log = std::make_shared<CapturingLogger>();
    auto manager = NewResourceManager(platform, platform, {WithLogger(log)});
    auto plan = planOf("CREATE", {{"CREATE", site(1)}, {"CREATE", site(2)}});
    ExecutionResult r;
    r.Plan = plan;
    const auto done = [](std::string type, std::string target, std::optional<config::InfraTemplate> on) {
        ActionResult a;
        a.Type = std::move(type);
        a.Target = std::move(target);
        a.Success = true;
        a.Instance = std::move(on);
        return a;
    };
    // Read from the end: the last entry has no target of its own and becomes site-1, stray becomes
    // the app, then come site-2 and web, the app again. The DELETE entry adds no call, as the plan
    // has no record to restore from.
    r.CompletedActions = {done("DELETE", testing::kInstanceName, site(1)), done("CREATE", "web", std::nullopt),
                          done("CREATE", testing::kInstanceName, site(2)),
                          done("CREATE", "stray", std::nullopt),  // no target and not the app: taken for the app
                          // no target but a planned instance's name: the first planned one of it
                          done("CREATE", testing::kInstanceName, std::nullopt)};
    EXPECT_TRUE(manager->RollbackDeployment(Context::Background(), r));
    EXPECT_EQ(platform->lines(), (Lines{"DeleteAppInstance " + kInst + "1 EU", "DeleteApp acme/web/1.0 EU",
                                        "DeleteAppInstance " + kInst + "2 EU", "DeleteApp acme/web/1.0 EU"}));
    EXPECT_EQ(log->with("Successfully rolled back: stray").size(), 1u);
}

// An empty plan is one without actions, not one without changes: a single unchanged instance
// passes, as does a changed app with no instances, while an unchanged app with no instances is
// refused.
TEST(ResourceManager, PlanOfUnchangedResourcesPassesPrerequisites) {
    auto platform = std::make_shared<FakePlatform>();
    auto manager = NewResourceManager(platform, platform);
    EXPECT_TRUE(manager->ValidatePrerequisites(Context::Background(), *planOf("NONE", testing::onSites("NONE", 1))));
    EXPECT_TRUE(manager->ValidatePrerequisites(Context::Background(), *planOf("UPDATE", {})));
    EXPECT_FALSE(manager->ValidatePrerequisites(Context::Background(), *planOf("NONE", {})));
}

TEST(ResourceManager, InterruptedInPhaseFourRollsBackWhatWasCreated) {
    {
        SCOPED_TRACE("sequential: cancelled while the second instance is created");
        Deployment d;
        auto ctx = Context::Background().WithCancel();
        std::vector<bool> rollbackCtxEnded;
        d.platform->during = [&](const PlatformCall& c, const Context& callCtx) {
            // Cancelled from inside the second creation, so that call is already under way and
            // site-3 is not started.
            if (c.op == "CreateAppInstance" && c.nth == 2) ctx.cancel();
            // The caller's context has ended by then, so a false here shows that the deletion runs
            // on another one.
            if (c.op.starts_with("Delete")) rollbackCtxEnded.push_back(callCtx.done());
        };
        std::vector<std::vector<std::string>> seen;
        // Five retries are allowed, yet no creation is repeated once the context has ended.
        d.apply(planOf("CREATE", testing::onSites("CREATE", 3)),
                {settings(1, 5), WithRollbackWatcher([&](const Lines& l, const Lines&) { seen.push_back(l); })},
                ctx);
        EXPECT_EQ(d.platform->lines(),
                  (Lines{"CreateApp acme/web/1.0 EU", "CreateAppInstance " + kInst + "1 EU",
                         "CreateAppInstance " + kInst + "2 EU", "DeleteAppInstance " + kInst + "2 EU",
                         "DeleteAppInstance " + kInst + "1 EU", "DeleteApp acme/web/1.0 EU"}));
        EXPECT_EQ(rollbackCtxEnded, (std::vector<bool>{false, false, false}));
        EXPECT_EQ(d.applied.error->text(), "failed to create instance web-1.0-instance: context canceled");
        EXPECT_EQ(d.applied.result.FailedActions.size(), 1u);
        EXPECT_TRUE(d.applied.result.RollbackSuccess);
        // The start and three deletions. The first list already names site-2, whose creation was
        // in flight at the cancellation.
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[0], (std::vector<std::string>{"instance web-1.0-instance on operator-a/site-2 (EU)",
                                                     "instance web-1.0-instance on operator-a/site-1 (EU)",
                                                     "app acme/web version 1.0 (EU)"}));
        EXPECT_TRUE(seen[3].empty());
    }
    {
        SCOPED_TRACE("parallel: cancelled while five are in flight");
        Deployment d;
        auto ctx = Context::Background().WithCancel();
        d.platform->during = [&](const PlatformCall& c, const Context&) {
            // Other calls pass straight through: the app's creation and the deletions do not come
            // five at a time and would wait in vain.
            if (c.op != "CreateAppInstance") return;
            // Holding the calls until five are in flight fixes how many have started before the
            // cancellation.
            d.platform->awaitInFlight(5);
            ctx.cancel();
        };
        std::vector<std::pair<std::string_view, config::InfraTemplate>> targets;
        for (int i = 1; i <= 7; ++i) targets.emplace_back("CREATE", site(i));
        d.apply(planOf("CREATE", targets), {settings(5, 5)}, ctx);

        // Newest first: the created instances in reverse plan order, then the app.
        Lines want;
        const auto& done = d.applied.result.CompletedActions;
        // The app and the five creations in flight; the two that had not started are the failed
        // actions checked below.
        ASSERT_EQ(done.size(), 6u);
        // Stops one short of the end, because the first completed action is the app, which is
        // appended after the instances.
        for (auto it = done.rbegin(); it != done.rend() - 1; ++it)
            want.push_back("DeleteAppInstance web-1.0-instance@operator-a/" + it->Instance->CloudletName + " EU");
        want.push_back("DeleteApp acme/web/1.0 EU");
        EXPECT_EQ(d.callsFrom("DeleteAppInstance"), want);
        EXPECT_EQ(d.applied.result.FailedActions.size(), 2u);
        EXPECT_TRUE(d.applied.result.RollbackSuccess);
    }
}

}  // namespace
}  // namespace orvane::apply
