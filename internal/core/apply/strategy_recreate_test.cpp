/*
 * Runs the recreate strategy against a fake platform that records its calls, and compares these
 * calls, the results and the log lines with what each plan should lead to. Most tests go through
 * Execution, which builds a strategy, executes a plan and keeps the result; failures and
 * interruptions are injected by setting the platform's outcome and during hooks before the run.
 * Estimates and validation are tested directly on strategies without repositories. One test covers
 * the factory that makes the strategies by name.
 */
#include "internal/core/apply/strategy_recreate.hpp"

#include <gtest/gtest.h>

#include "internal/core/apply/fake_platform_test_util.hpp"

namespace orvane::apply {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// Each scenario makes its own Execution, so that calls and log lines of one run do not mix with
// those of another. Hooks on the platform must be set before execute(), which runs to its end
// before returning.
struct Execution : Doubles {
    ExecutionResult result;

    // Executes sequentially unless told otherwise, so that the calls come in a fixed order.
    void execute(std::shared_ptr<const DeploymentPlan> plan, StrategyConfig sc = testing::fastConfig(0, false),
                 const Context& ctx = Context::Background()) {
        // The same fake serves as app and as instance repository, so both kinds of call land in
        // one list and their relative order can be checked.
        RecreateStrategy s(platform, platform, sc, log);
        result = s.Execute(ctx, std::move(plan), testing::k8sConfig({site(1), site(2), site(3)}), "manifest");
    }
};

// "TYPE target" per result, in order.
Lines outcomes(const std::vector<ActionResult>& results) {
    // Instances on different sites share the target name web-1.0-instance, so this does not show
    // which site a result belongs to. Tests that need the site look at Instance or at the
    // platform's calls.
    Lines out;
    for (const auto& r : results) out.push_back(r.Type + " " + r.Target);
    return out;
}

TEST(StrategyFactory, MakesRecreateAndRefusesUnknownNames) {
    const auto platform = std::make_shared<FakePlatform>();
    const auto factory = NewStrategyFactory(platform, platform, testing::fastConfig(), nullptr);
    for (const char* made : {"recreate", "blue-green", "rolling"}) {
        auto s = factory.CreateStrategy(made);
        // An ASSERT, because the next line dereferences the result.
        ASSERT_TRUE(s) << made;
        EXPECT_EQ((*s)->GetName(), made);
    }

    // Names are matched exactly, with no trimming or change of case. The error repeats the name as
    // given, which is why " recreate" leads to two spaces after the colon.
    const std::pair<const char*, const char*> refused[] = {
        {"Recreate", "unknown deployment strategy: Recreate"},
        {" recreate", "unknown deployment strategy:  recreate"},
        {"", "unknown deployment strategy: "},
    };
    for (const auto& [name, error] : refused) {
        SCOPED_TRACE(name);
        auto s = factory.CreateStrategy(name);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().text(), error);
    }
}

// Each expected value ends in the same 350s: a 5 minute health timeout plus 5 retries of 10s.
// Before that come 30s per round of deletions, 30s for an updated app and 120s per round of
// creations. Three sequential instances make three rounds, so 90s + 360s + 350s = 800s.
TEST(RecreateStrategy, EstimateDuration) {
    struct Case {
        const char* name;
        bool parallel;
        const char* appType;
        int instances;
        support::Duration want;
    };
    const Case cases[] = {
        {"parallel, app update, three instances", true, "UPDATE", 3, 530s},
        {"unchanged app, no instances", true, "NONE", 0, 300s + 50s},
        {"new app, one instance", true, "CREATE", 1, 30s + 120s + 350s},
        {"sequential, three instances", false, "NONE", 3, 3 * 30s + 3 * 120s + 350s},
        {"sequential, app update, no instances", false, "UPDATE", 0, 30s + 350s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StrategyConfig sc{5, 5min, c.parallel, 10s};
        // Null repositories and a null logger will do, because the estimate is worked out from the
        // plan and the configuration alone.
        RecreateStrategy s(nullptr, nullptr, sc, nullptr);
        // The instances are all of type NONE and still count towards the rounds, as the estimate
        // goes by the number of instance actions.
        EXPECT_EQ(s.EstimateDuration(*planOf(c.appType, testing::onSites("NONE", c.instances))), c.want);
    }
}

// Each plan is checked twice: by the requests that reached the platform and by the completed
// results. The calls show site and region, which the result lines leave out. The runs are
// sequential, so the exact order can be compared.
TEST(RecreateStrategy, PhasesByPlan) {
    struct Case {
        const char* name;
        std::shared_ptr<DeploymentPlan> plan;
        Lines calls;
        Lines completed;
    };
    // clang-format off
    const Case cases[] = {
        {"new app and two new instances", planOf("CREATE", testing::onSites("CREATE", 2)),
         {"CreateApp acme/web/1.0 EU", "CreateAppInstance " + kInst + "1 EU", "CreateAppInstance " + kInst + "2 EU"},
         {"CREATE web", "CREATE web-1.0-instance", "CREATE web-1.0-instance"}},
        {"changed app and two unchanged instances", planOf("UPDATE", testing::onSites("NONE", 2)),
         {"DeleteAppInstance " + kInst + "1 EU", "DeleteAppInstance " + kInst + "2 EU", "DeleteApp acme/web/1.0 EU",
          "CreateApp acme/web/1.0 EU", "CreateAppInstance " + kInst + "1 EU", "CreateAppInstance " + kInst + "2 EU"},
         {"DELETE web-1.0-instance", "DELETE web-1.0-instance", "DELETE web", "CREATE web", "CREATE web-1.0-instance",
          "CREATE web-1.0-instance"}},
        {"unchanged app: the unchanged instance keeps running",
         planOf("NONE", {{"UPDATE", site(1)}, {"NONE", site(2)}, {"CREATE", site(3)}}),
         {"DeleteAppInstance " + kInst + "1 EU", "CreateAppInstance " + kInst + "1 EU",
          "CreateAppInstance " + kInst + "3 EU"},
         {"DELETE web-1.0-instance", "CREATE web-1.0-instance", "CREATE web-1.0-instance"}},
        {"changed app: every existing instance goes first and comes back, the new one too",
         planOf("UPDATE", {{"UPDATE", site(1)}, {"NONE", site(2)}, {"CREATE", site(3)}}),
         {"DeleteAppInstance " + kInst + "1 EU", "DeleteAppInstance " + kInst + "2 EU", "DeleteApp acme/web/1.0 EU",
          "CreateApp acme/web/1.0 EU", "CreateAppInstance " + kInst + "1 EU", "CreateAppInstance " + kInst + "2 EU",
          "CreateAppInstance " + kInst + "3 EU"},
         {"DELETE web-1.0-instance", "DELETE web-1.0-instance", "DELETE web", "CREATE web", "CREATE web-1.0-instance",
          "CREATE web-1.0-instance", "CREATE web-1.0-instance"}},
        {"nothing changed: no call", planOf("NONE", testing::onSites("NONE", 2)), {}, {}},
        {"changed app without instances", planOf("UPDATE", {}),
         {"DeleteApp acme/web/1.0 EU", "CreateApp acme/web/1.0 EU"},
         {"DELETE web", "CREATE web"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Execution run;
        run.execute(c.plan);
        // Compares the whole list, so an extra call, such as deleting an instance that should keep
        // running, fails the test just as a missing one does.
        EXPECT_EQ(run.platform->lines(), c.calls);
        EXPECT_EQ(outcomes(run.result.CompletedActions), c.completed);
        EXPECT_TRUE(run.result.FailedActions.empty());
        EXPECT_TRUE(run.result.Success);
        EXPECT_FALSE(run.result.Error);
        // Compares pointers: the result refers to the very plan that was passed in, not to a copy.
        EXPECT_EQ(run.result.Plan, c.plan);
        EXPECT_GT(run.result.Duration, 0ns);
        // Execute itself never undoes anything here; it only leaves a record of what ran.
        EXPECT_FALSE(run.result.RollbackPerformed);
    }
}

// Fixes the full sequence of log lines for a run in which all four phases have work to do. The app
// is updated, so both unchanged instances are deleted and created again.
TEST(RecreateStrategy, LogOfAFullRun) {
    Execution run;
    run.execute(planOf("UPDATE", testing::onSites("NONE", 2)));
    Lines lines = run.log->lines();
    ASSERT_FALSE(lines.empty());
    // The last line contains the measured duration, which differs from run to run. It is taken off
    // the list and compared separately with the duration in the result.
    const std::string last = lines.back();
    lines.pop_back();
    const std::string p = "[RecreateStrategy] ";
    // Both "Successfully created instance" lines come before both "Created instance" lines,
    // because the former are written while the actions run and the latter when the finished phase
    // records its results.
    EXPECT_EQ(lines, (Lines{
                         p + "Starting recreate deployment strategy for: web",
                         p + "Phase 1: Deleting existing instances",
                         p + "Deleted instance: web-1.0-instance",
                         p + "Deleted instance: web-1.0-instance",
                         p + "Phase 1 complete: deleted 2 instances",
                         p + "Phase 2: Deleting existing application",
                         p + "Phase 2 complete: deleted existing application",
                         p + "Phase 3: Creating application",
                         p + "Successfully created application: acme/web version 1.0",
                         p + "Phase 3 complete: app created successfully",
                         p + "Phase 4: Creating new instances",
                         p + "Successfully created instance: web-1.0-instance on operator-a:site-1",
                         p + "Successfully created instance: web-1.0-instance on operator-a:site-2",
                         p + "Created instance: web-1.0-instance",
                         p + "Created instance: web-1.0-instance",
                         p + "Phase 4 complete: created 2 instances",
                         p + "Phase 5: Performing health checks",
                         p + "Phase 5 complete: health check passed (no wait)",
                     }));
    EXPECT_EQ(last, p + "Recreate deployment completed successfully in " +
                        support::formatDuration(run.result.Duration));
    // Completed actions follow the phases: the two instance deletions are at 0 and 1, the app
    // deletion at 2, the app creation at 3 and the instance creations after it.
    EXPECT_EQ(run.result.CompletedActions[3].Details, "Successfully updated application web");
    EXPECT_EQ(run.result.CompletedActions[2].Details, "Deleted app web");
}

TEST(RecreateStrategy, NothingToDeleteOrCheck) {
    Execution run;
    run.execute(planOf("CREATE", {}));
    const std::string p = "[RecreateStrategy] ";
    EXPECT_EQ(run.log->with("Phase 2").front(), p + "Phase 2: No app deletion needed (new app)");
    EXPECT_EQ(run.log->with("No existing instances to delete").size(), 1u);
    EXPECT_EQ(run.log->with("No instances to create").size(), 1u);
    // Without instance actions the health check returns before its first log line, so not even the
    // "no wait" line appears.
    EXPECT_TRUE(run.log->with("Phase 5").empty());
    EXPECT_TRUE(run.result.Success);

    Execution unchanged;
    // An unchanged app is neither deleted nor created, so phase 3 has only its "not needed" line
    // to log.
    unchanged.execute(planOf("NONE", testing::onSites("NONE", 1)));
    EXPECT_EQ(unchanged.log->with("Phase 3").front(), p + "Phase 3: No app creation needed");
}

// The first failure of an instance phase decides. The actions after it ran too and are all
// recorded, so that the rollback removes what was created and puts back what was deleted.
TEST(RecreateStrategy, FailedInstancePhases) {
    // Makes an outcome hook that fails one kind of call on site 2 and lets everything else
    // succeed. The operation name is captured by value, since the returned hook outlives the
    // parameter.
    const auto failSite2 = [](std::string op) {
        return [op](const PlatformCall& c) -> support::Status {
            if (c.op == op && c.what.ends_with("/site-2")) return support::fail("boom");
            return {};
        };
    };
    {
        SCOPED_TRACE("second of three parallel deletions");
        Execution run;
        run.platform->outcome = failSite2("DeleteAppInstance");
        // Parallel and without retries, so each of the three deletions is sent exactly once.
        run.execute(planOf("UPDATE", testing::onSites("NONE", 3)), testing::fastConfig(0, true));
        // Results keep the order of the plan even when the calls overlap, so index 0 is site 1 and
        // index 1 is site 3.
        EXPECT_EQ(outcomes(run.result.CompletedActions), (Lines{"DELETE web-1.0-instance", "DELETE web-1.0-instance"}));
        EXPECT_EQ(run.result.CompletedActions[0].Instance, site(1));
        EXPECT_EQ(run.result.CompletedActions[1].Instance, site(3)) << "the third ran: it is to be put back";
        ASSERT_EQ(run.result.FailedActions.size(), 1u);
        EXPECT_EQ(run.result.FailedActions[0].Instance, site(2));
        // The deletions that worked are still logged one by one, although the phase as a whole
        // fails and its completion line is missing.
        EXPECT_EQ(run.log->with("Deleted instance: web-1.0-instance").size(), 2u);
        EXPECT_TRUE(run.log->with("Phase 1 complete").empty());
        EXPECT_TRUE(run.log->with("Phase 2").empty());
        EXPECT_EQ(run.platform->calls().size(), 3u) << "no app or creation phase runs";
        ASSERT_TRUE(run.result.Error);
        // The text shows one layer per level: the phase names the instance, the retry loop adds
        // the number of attempts, the single deletion adds its own words, and the platform's error
        // comes last.
        EXPECT_EQ(run.result.Error->text(),
                  "failed to delete instance web-1.0-instance: failed after 1 attempts: failed to delete instance: boom");
        EXPECT_FALSE(run.result.Success);
    }
    {
        SCOPED_TRACE("first and third of three creations, sequential");
        Execution run;
        run.platform->outcome = [](const PlatformCall& c) -> support::Status {
            // The error text is the instance's own description, so that the run's error reveals
            // which of the two failures was chosen: it ends in site 1, the first in plan order.
            if (c.op == "CreateAppInstance" && !c.what.ends_with("/site-2")) return support::fail(c.what);
            return {};
        };
        // Runs sequentially, which shows that a failure does not stop the actions after it: site 2
        // is still created after site 1 failed, and site 3 is still tried.
        run.execute(planOf("CREATE", testing::onSites("CREATE", 3)));
        EXPECT_EQ(outcomes(run.result.CompletedActions), (Lines{"CREATE web", "CREATE web-1.0-instance"}));
        EXPECT_EQ(run.result.CompletedActions[1].Instance, site(2));
        ASSERT_EQ(run.result.FailedActions.size(), 2u);
        EXPECT_EQ(run.result.FailedActions[0].Instance, site(1));
        EXPECT_EQ(run.result.FailedActions[1].Instance, site(3));
        // clang-format off
        EXPECT_EQ(run.result.Error->text(), "failed to create instance web-1.0-instance: failed after 1 attempts: "
                                            "failed to create instance: " + kInst + "1");
        // clang-format on
        EXPECT_EQ(run.log->with("Created instance: web-1.0-instance").size(), 1u);
        EXPECT_TRUE(run.log->with("Phase 4 complete").empty());
        EXPECT_TRUE(run.log->with("Phase 5").empty());
    }
}

TEST(RecreateStrategy, FailedAppPhases) {
    {
        SCOPED_TRACE("deleting the app: one call, no repeat");
        Execution run;
        run.platform->outcome = FakePlatform::failing("DeleteApp", 0, "boom");
        // Five retries are allowed, yet the call list below holds a single DeleteApp: the app
        // deletion does not use the retry loop.
        run.execute(planOf("UPDATE", testing::onSites("NONE", 1)), testing::fastConfig(5, false));
        EXPECT_EQ(run.platform->lines(), (Lines{"DeleteAppInstance " + kInst + "1 EU", "DeleteApp acme/web/1.0 EU"}));
        EXPECT_EQ(run.result.Error->text(), "failed to delete app: boom");
        ASSERT_EQ(run.result.FailedActions.size(), 1u);
        const ActionResult& r = run.result.FailedActions[0];
        EXPECT_EQ(r.Type + " " + r.Target, "DELETE web");
        // The recorded action keeps the platform's plain error, while the run's error above has
        // "failed to delete app" in front.
        EXPECT_EQ(r.Error->text(), "boom");
        // A failed app deletion fills in only type, target, region and error, so duration, details
        // and instance keep their defaults.
        EXPECT_EQ(r.Duration, 0ns);
        EXPECT_TRUE(r.Details.empty());
        EXPECT_FALSE(r.Instance);
    }
    {
        SCOPED_TRACE("creating the app after the deletions");
        Execution run;
        run.platform->outcome = FakePlatform::failing("CreateApp", 0, "boom");
        run.execute(planOf("UPDATE", testing::onSites("NONE", 1)));
        EXPECT_EQ(run.result.Error->text(), "failed to create app: failed after 1 attempts: failed to create application: boom");
        // The deletions before the failed creation stay listed as completed, so that a rollback
        // can tell what has to be put back.
        EXPECT_EQ(outcomes(run.result.CompletedActions), (Lines{"DELETE web-1.0-instance", "DELETE web"}));
        EXPECT_EQ(outcomes(run.result.FailedActions), (Lines{"CREATE web"}));
        // One instance deletion, one app deletion and one app creation; no instance is created on
        // an app that does not exist.
        EXPECT_EQ(run.platform->calls().size(), 3u);
    }
}

// Cancels the context at three moments: before the run, in the middle of a phase and during the
// last request. In each case the run ends with "context canceled", whatever had been completed by
// then.
TEST(RecreateStrategy, EndedContextStartsNoFurtherPhase) {
    {
        SCOPED_TRACE("ended before the run");
        Execution run;
        auto ctx = Context::Background().WithCancel();
        ctx.cancel();
        run.execute(planOf("CREATE", testing::onSites("CREATE", 2)), testing::fastConfig(), ctx);
        EXPECT_TRUE(run.platform->calls().empty());
        EXPECT_EQ(run.result.Error->text(), "context canceled");
        // The context is looked at before the first phase too, so not even its opening line is
        // logged.
        EXPECT_TRUE(run.log->with("Phase 1").empty());
    }
    {
        SCOPED_TRACE("ended while the app is created");
        Execution run;
        auto ctx = Context::Background().WithCancel();
        // The hook runs while a request is being handled, so the context ends during the first
        // call, CreateApp. That request still completes and is recorded, but phase 4 does not
        // start.
        run.platform->during = [&](const PlatformCall&, const Context&) { ctx.cancel(); };
        run.execute(planOf("CREATE", testing::onSites("CREATE", 2)), testing::fastConfig(), ctx);
        EXPECT_EQ(run.platform->lines(), Lines{"CreateApp acme/web/1.0 EU"});
        EXPECT_EQ(outcomes(run.result.CompletedActions), Lines{"CREATE web"}) << "the request in flight finished";
        EXPECT_EQ(run.result.Error->text(), "context canceled");
        EXPECT_TRUE(run.log->with("Phase 4").empty());
    }
    {
        SCOPED_TRACE("ended while the last creations are in flight, all of which succeed");
        Execution run;
        auto ctx = Context::Background().WithCancel();
        run.platform->during = [&](const PlatformCall& c, const Context&) {
            // Only the second instance creation cancels, at a point where no action is left to
            // start. The interruption can then be noticed only by the check after the last phase.
            if (c.op == "CreateAppInstance" && c.nth == 2) ctx.cancel();
        };
        run.execute(planOf("CREATE", testing::onSites("CREATE", 2)), testing::fastConfig(), ctx);
        // Nothing failed by itself: all three creations are in the result, and the error comes
        // from the ended context alone.
        EXPECT_EQ(outcomes(run.result.CompletedActions), (Lines{"CREATE web", "CREATE web-1.0-instance", "CREATE web-1.0-instance"}));
        ASSERT_TRUE(run.result.Error) << "the run is still interrupted, so that it is rolled back";
        EXPECT_EQ(run.result.Error->text(), "context canceled");
        EXPECT_FALSE(run.result.Success);
        EXPECT_TRUE(run.log->with("Phase 5").empty());
    }
}

// Sites in two regions: each region's app is deleted and created where it changes, one region
// after another, and only the instances of a region whose app changes go with it.
TEST(RecreateStrategy, AppsInTwoRegions) {
    const std::string p = "[RecreateStrategy] ";
    // Makes a site in US; site() without a region gives one in EU, as the expected calls show.
    const auto us = [](int n) { return site(n, "US"); };
    {
        SCOPED_TRACE("changed in EU, new in US");
        Execution run;
        // The plan's own app action is for EU and alsoIn adds one for US. Only EU has an app to
        // delete, while both regions get one created before the first instance is.
        run.execute(alsoIn(planOf("UPDATE", {{"NONE", site(1)}, {"CREATE", us(2)}}), "US", "CREATE"));
        EXPECT_EQ(run.platform->lines(),
                  (Lines{"DeleteAppInstance " + kInst + "1 EU", "DeleteApp acme/web/1.0 EU", "CreateApp acme/web/1.0 EU",
                         "CreateApp acme/web/1.0 US", "CreateAppInstance " + kInst + "1 EU",
                         "CreateAppInstance " + kInst + "2 US"}));
        EXPECT_TRUE(run.result.Success);
        // App results are picked out by their missing Instance. They share the target "web", so
        // the region is what tells them apart.
        Lines regions;
        for (const auto& r : run.result.CompletedActions)
            if (!r.Instance) regions.push_back(r.Type + " " + r.Region);
        EXPECT_EQ(regions, (Lines{"DELETE EU", "CREATE EU", "CREATE US"}));
        // The region is named in these lines because the plan spans two of them; with a single
        // region the same lines end without it.
        EXPECT_EQ(run.log->with("Phase 2"), (Lines{p + "Phase 2: Deleting existing application in EU",
                                                   p + "Phase 2 complete: deleted existing application in EU"}));
        EXPECT_EQ(run.log->with("Phase 3"), (Lines{p + "Phase 3: Creating application in EU",
                                                   p + "Phase 3 complete: app created successfully in EU",
                                                   p + "Phase 3: Creating application in US",
                                                   p + "Phase 3 complete: app created successfully in US"}));
    }
    {
        SCOPED_TRACE("changed in US only: the EU instance keeps running");
        Execution run;
        // Both instances are of type NONE, so only the app action of their region decides: US is
        // deleted and created again, and EU does not show up in the calls.
        run.execute(alsoIn(planOf("NONE", {{"NONE", site(1)}, {"NONE", us(2)}}), "US", "UPDATE"));
        EXPECT_EQ(run.platform->lines(),
                  (Lines{"DeleteAppInstance " + kInst + "2 US", "DeleteApp acme/web/1.0 US", "CreateApp acme/web/1.0 US",
                         "CreateAppInstance " + kInst + "2 US"}));
    }
    {
        SCOPED_TRACE("the second region's app fails");
        Execution run;
        // Fails the second CreateApp, which is the one for US, as regions are handled in plan
        // order.
        run.platform->outcome = FakePlatform::failing("CreateApp", 2, "boom");
        run.execute(alsoIn(planOf("CREATE", {{"CREATE", site(1)}, {"CREATE", us(2)}}), "US", "CREATE"));
        EXPECT_EQ(run.result.Error->text(),
                  "failed to create app in US: failed after 1 attempts: failed to create application: boom");
        // The app already created in EU remains listed as completed, although the phase failed in
        // US.
        EXPECT_EQ(outcomes(run.result.CompletedActions), Lines{"CREATE web"});
        EXPECT_EQ(run.result.FailedActions.at(0).Region, "US");
        EXPECT_EQ(run.platform->calls().size(), 2u) << "no instance is created";
    }
    {
        SCOPED_TRACE("ended while the first region's app is created: the second is not sent");
        Execution run;
        auto ctx = Context::Background().WithCancel();
        // The context ends during the EU request. Both app creations belong to the same phase, so
        // it is the check between regions inside that phase that keeps the US request from being
        // sent.
        run.platform->during = [&](const PlatformCall&, const Context&) { ctx.cancel(); };
        run.execute(alsoIn(planOf("CREATE", {{"CREATE", site(1)}, {"CREATE", us(2)}}), "US", "CREATE"),
                    testing::fastConfig(), ctx);
        EXPECT_EQ(run.platform->lines(), Lines{"CreateApp acme/web/1.0 EU"});
        EXPECT_EQ(run.result.Error->text(), "context canceled");
    }
    RecreateStrategy s(nullptr, nullptr, StrategyConfig{5, 5min, true, 10s}, nullptr);
    // One instance makes one round of 30s and 120s, the two updated apps add 30s each, and timeout
    // and retries add 350s, which makes 560s.
    EXPECT_EQ(s.EstimateDuration(*alsoIn(planOf("UPDATE", testing::onSites("NONE", 1)), "US", "UPDATE")),
              30s + 2 * 30s + 120s + 350s)
        << "each region's app is deleted in turn";
}

TEST(RecreateStrategy, ValidateRefusesOnlyPlansWithoutDesiredStates) {
    RecreateStrategy s(nullptr, nullptr, testing::fastConfig(), nullptr);
    EXPECT_TRUE(s.Validate(*planOf("NONE", {})));
    // Types do not matter to validation: an updated app with instances to create passes, because
    // all the desired states are there.
    EXPECT_TRUE(s.Validate(*planOf("UPDATE", testing::onSites("CREATE", 2))));
    auto broken = planOf("CREATE", testing::onSites("CREATE", 2));
    // The second instance is the broken one, so a check that stopped at the first would miss it.
    broken->InstanceActions[1].Desired.reset();
    EXPECT_FALSE(s.Validate(*broken));
    auto noSecondApp = alsoIn(planOf("CREATE", {}), "US", "CREATE");
    // MoreAppActions holds the app actions of further regions. The main app action is intact here,
    // so the refusal shows that the others are checked as well.
    noSecondApp->MoreAppActions[0].Desired.reset();
    EXPECT_FALSE(s.Validate(*noSecondApp));
    Execution run;
    // Execute validates the plan itself before its first phase, so a caller that skipped Validate
    // still gets a failed result and no request is sent.
    run.execute(broken);
    EXPECT_TRUE(run.platform->calls().empty());
    EXPECT_FALSE(run.result.Success);
}

}  // namespace
}  // namespace orvane::apply
