/*
 * Runs the rolling strategy against a fake platform and compares the exact sequence of calls,
 * along with the recorded results, the log and the time estimates. The fake's hooks write each
 * platform call and each readiness query into one shared timeline, which is how the tests prove
 * that a new instance was ready before an old one went. Some tests call the strategy directly and
 * see a failed run as it stopped; others go through the resource manager and also see the rollback
 * that follows. Most runs are sequential with no repeats, because otherwise the order of the
 * timeline would not be fixed.
 */
#include "internal/core/apply/strategy_rolling.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "internal/core/apply/fake_platform_test_util.hpp"
#include "internal/core/apply/manager.hpp"

namespace orvane::apply {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// The platform calls and the readiness queries in the order they were made, as one timeline.
struct Rollout : Doubles {
    // Filled by execute alone; a run through the resource manager leaves it empty.
    ExecutionResult result;
    // Guards timeline, since the hooks may be called from several threads when work runs side by
    // side.
    std::mutex mu;
    Lines timeline;
    // The state each instance reports when shown; Ready unless a test says otherwise.
    std::function<std::string(const std::string& cloudlet)> state = [](const std::string&) { return "Ready"; };

    // Both hooks capture this, so the object has to stay where it is while the platform is in use.
    // A test that sets its own during hook replaces the one made here and must call note itself if
    // it wants the calls in the timeline. The shown instance echoes the key it was asked for, and
    // its state is looked up by cloudlet name at each query, so a test can change the state or act
    // at that moment.
    Rollout() {
        platform->during = [this](const PlatformCall& c, const Context&) { note(c.line()); };
        platform->showInstance = [this](const std::string&, const domain::AppInstanceKey& k) {
            note("Show " + k.CloudletKey.Name);
            domain::AppInstance inst;
            inst.Key = k;
            inst.State = state(k.CloudletKey.Name);
            return support::Result<domain::AppInstance>(inst);
        };
    }
    void note(std::string line) {
        std::lock_guard lock(mu);
        timeline.push_back(std::move(line));
    }

    // Sequential unless told otherwise, so that the calls come in a fixed order.
    void execute(std::shared_ptr<const DeploymentPlan> plan, std::int64_t batchSize = 1,
                 StrategyConfig sc = testing::fastConfig(0, false), const Context& ctx = Context::Background()) {
        // The batchSize argument wins over whatever sc.BatchSize held. A test that needs another
        // size has to pass it as the argument.
        sc.BatchSize = batchSize;
        // The one fake serves as both repositories, so app calls and instance calls share a single
        // order.
        RollingStrategy s(platform, platform, sc, log);
        result = s.Execute(ctx, std::move(plan), testing::k8sConfig({site(1), site(2), site(3)}), "manifest");
    }
};

// An app's result carries no instance and so comes out without a site: "CREATE web" against
// "CREATE web-1.0-instance@site-1". The version is not shown, so deleting the old app reads
// "DELETE web" too.
Lines outcomes(const std::vector<ActionResult>& results) {
    Lines out;
    for (const auto& r : results) out.push_back(r.Type + " " + r.Target + (r.Instance ? "@" + r.Instance->CloudletName : ""));
    return out;
}

// These must match the text of PlatformCall::line() exactly. The region is fixed to EU; a test
// with another region writes its line out.
std::string create(int n) { return "CreateAppInstance " + kInst + std::to_string(n) + " EU"; }
std::string remove(int n) { return "DeleteAppInstance " + kInst + std::to_string(n) + " EU"; }
// "Show" is a label of the constructor's hook, not a platform call, so it appears in timeline but
// not in platform->lines() or platform->calls().
std::string show(int n) { return "Show site-" + std::to_string(n); }
// The older version 0.9 of the app, as planning finds it: its app and its instances on these
// sites, all to be deleted, each with the record read from the platform.
std::shared_ptr<DeploymentPlan> withOlderVersion(std::shared_ptr<DeploymentPlan> plan, std::vector<int> sites) {
    // Copies the app's state before changing the version, since the plan's own action still points
    // at the original.
    auto named = std::make_shared<AppState>(*plan->AppAction.Desired);
    named->Version = "0.9";
    auto current = std::make_shared<AppState>(*named);
    // The record is what a rollback puts back. Its manifest, "old", differs from the "manifest"
    // given to the run, so a test can tell which of the two was used.
    auto record = std::make_shared<domain::App>();
    record->Key = {"acme", "web", "0.9"};
    record->Deployment = "kubernetes";
    record->DeploymentManifest = "old";
    current->Exists = true;
    current->Record = record;
    SupersededVersion v;
    v.App.Type = ActionDelete;
    v.App.Desired = named;
    v.App.Current = current;
    v.App.Reason = "superseded by 1.0";
    for (int n : sites) {
        // Starts from the action for the new version's instance on that site and gives it the old
        // name, so old and new can stand side by side on one site.
        InstanceAction a = instanceAction(ActionDelete, site(n));
        a.InstanceName = "web-0.9-instance";
        a.Reason = "superseded by 1.0";
        auto state = std::make_shared<InstanceState>(*a.Desired);
        state->Name = a.InstanceName;
        state->AppVersion = "0.9";
        auto inst = std::make_shared<domain::AppInstance>();
        inst->Key = {"acme", a.InstanceName, {a.Target.CloudletOrg, a.Target.CloudletName}};
        inst->AppKey = {"acme", "web", "0.9"};
        // This flavor marks the stored record: a re-created instance that carries "old" was built
        // from it and not from the file.
        inst->Flavor.Name = "old";
        state->Exists = true;
        state->Record = inst;
        a.Current = state;
        v.Instances.push_back(std::move(a));
    }
    // The plan passed in is changed and the same pointer returned, so each case needs a plan of
    // its own. Called twice on one plan, it would add a second older version.
    plan->Superseded.push_back(std::move(v));
    return plan;
}
// The counterparts of create and remove for the instances of version 0.9.
std::string createOld(int n) { return "CreateAppInstance web-0.9-instance@operator-a/site-" + std::to_string(n) + " EU"; }
std::string removeOld(int n) { return "DeleteAppInstance web-0.9-instance@operator-a/site-" + std::to_string(n) + " EU"; }
// Without the operation, so that one string serves both "CreateApp " and "DeleteApp ".
const std::string kNewApp = "acme/web/1.0 EU", kOldApp = "acme/web/0.9 EU";

// A rolling run through the resource manager, so that a failure is rolled back.
struct ManagedRollout : Rollout {
    Applied applied;
    void apply(std::shared_ptr<const DeploymentPlan> plan, std::int64_t batchSize = 1,
               const Context& ctx = Context::Background()) {
        // Both the strategy's actions and the manager's own work are held to one at a time, so the
        // calls of the rollback come in a fixed order as well.
        auto manager = NewResourceManager(platform, platform, {WithLogger(log), [](ResourceManagerOptions& o) {
                                                                   o.StrategyConfig = testing::fastConfig(0, false);
                                                                   o.ParallelLimit = 1;
                                                               }});
        auto cfg = testing::k8sConfig({site(1), site(2), site(3)});
        // The strategy is chosen by this name and the batch size comes from the configuration,
        // unlike in execute, which sets it on the StrategyConfig.
        cfg.Spec.DeploymentStrategy = "rolling";
        cfg.Spec.Rolling = config::RollingConfig{batchSize};
        applied = manager->ApplyDeployment(ctx, std::move(plan), cfg, "manifest");
    }
};

// Batches drawn as "[site-1 site-2] [site-3]", each site marked with what happens there.
std::string layout(const std::vector<std::vector<RollingSite>>& batches) {
    // After the site's name, "-" means deleted for re-creation, "+" created, "?" waited for, and
    // "x2" two older instances retired. A changed instance on site 4 thus reads "site-4-+?", and a
    // kept one whose older version leaves reads "site-2?x1".
    std::string out;
    for (const auto& b : batches) {
        out += out.empty() ? "[" : " [";
        for (std::size_t i = 0; i < b.size(); ++i) {
            const RollingSite& s = b[i];
            out += (i ? " " : "") + s.site.CloudletName;
            if (s.replaces()) out += "-";
            if (s.creates()) out += "+";
            if (s.awaits()) out += "?";
            if (!s.retired.empty()) out += "x" + std::to_string(s.retired.size());
        }
        out += "]";
    }
    return out;
}

TEST(RollingBatches, SitesWithWorkInFileOrder) {
    // Only a source of instance actions for the last case. Its retired list holds raw pointers
    // into this plan, which therefore has to live until the loop is done.
    const auto old = withRecords(planOf("NONE", {{"NONE", site(2)}, {"NONE", site(4)}, {"NONE", site(9)}}));
    struct Case {
        const char* name;
        std::shared_ptr<DeploymentPlan> plan;
        std::int64_t size;
        std::vector<const InstanceAction*> retired;
        std::string want;
    };
    // In the last case site 3 has no work and drops out. Sites 1 and 2 fill the first batch; sites
    // 9 and 4 are not in the plan, so they follow in the order of the retired list, not in the
    // order of their numbers.
    const Case cases[] = {
        {"one site at a time", planOf("CREATE", onSites("CREATE", 3)), 1, {}, "[site-1+?] [site-2+?] [site-3+?]"},
        {"two at a time, the last batch shorter", planOf("CREATE", onSites("CREATE", 3)), 2, {},
         "[site-1+? site-2+?] [site-3+?]"},
        {"a batch larger than the file", planOf("CREATE", onSites("CREATE", 3)), 50, {}, "[site-1+? site-2+? site-3+?]"},
        {"a size below one is one", planOf("CREATE", onSites("CREATE", 2)), 0, {}, "[site-1+?] [site-2+?]"},
        {"unchanged sites take no place in a batch",
         withRecords(planOf("NONE", {{"UPDATE", site(1)}, {"NONE", site(2)}, {"CREATE", site(3)}, {"UPDATE", site(4)}})), 2,
         {}, "[site-1-+? site-3+?] [site-4-+?]"},
        {"nothing changes: no batch", withRecords(planOf("NONE", onSites("NONE", 3))), 1, {}, ""},
        {"older versions leave with the new instance; a kept one is waited for, one elsewhere goes last",
         withRecords(planOf("CREATE", {{"CREATE", site(1)}, {"NONE", site(2)}, {"NONE", site(3)}})), 2,
         {&old->InstanceActions[0], &old->InstanceActions[2], &old->InstanceActions[1]},
         "[site-1+? site-2?x1] [site-9x1 site-4x1]"},
    };
    // The layout string compares membership, order and the work on each site in one go, and a
    // mismatch prints both layouts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout(rollingBatches(*c.plan, c.retired, c.size)), c.want);
    }
}

// The plan's estimate counts one round of instance work; under rolling each batch after the
// first adds its own.
TEST(RollingBatches, ExtraTimeOfTheBatchesAfterTheFirst) {
    struct Case {
        const char* name;
        std::shared_ptr<DeploymentPlan> plan;
        std::int64_t size;
        support::Duration want;
    };
    // Three sites one by one make three batches of 120 s, of which the first is already counted:
    // 240 s more. With an old version each batch takes 120 s + 30 s, so the second adds 150 s. A
    // changed instance counts 60 s here, whereas EstimateDuration takes 30 s + 120 s for it. With
    // no batch at all the result is zero, not a negative time.
    const Case cases[] = {
        {"three new sites one by one", planOf("CREATE", onSites("CREATE", 3)), 1, 2 * 120s},
        {"three new sites two at a time", planOf("CREATE", onSites("CREATE", 3)), 2, 120s},
        {"all in one batch: nothing added", planOf("CREATE", onSites("CREATE", 3)), 3, 0s},
        {"a new version, the old one retired on each site", withOlderVersion(planOf("CREATE", onSites("CREATE", 2)), {1, 2}),
         1, 120s + 30s},
        {"changed instances only", withRecords(planOf("NONE", {{"UPDATE", site(1)}, {"NONE", site(2)}, {"UPDATE", site(3)}})),
         1, 60s},
        {"nothing to do", withRecords(planOf("NONE", onSites("NONE", 2))), 1, 0s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rollingExtraTime(*c.plan, c.size), c.want);
    }
}

TEST(StrategyFactory, MakesRolling) {
    const auto platform = std::make_shared<FakePlatform>();
    // No logger is given; the strategy's logf checks for null before it writes.
    auto s = NewStrategyFactory(platform, platform, testing::fastConfig(), nullptr).CreateStrategy("rolling");
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)->GetName(), "rolling");
}

// Site by site: each is created and ready before the next begins; an instance whose own
// settings changed is deleted first, one that stays as it is is left alone.
TEST(RollingStrategy, SiteBySite) {
    struct Case {
        const char* name;
        std::shared_ptr<DeploymentPlan> plan;
        std::int64_t size;
        Lines timeline;
        Lines completed;
    };
    // With two at a time both creations come before the first query, because a batch waits only
    // after all its creations. The unchanged site 2 in the third case shows up in neither list: it
    // is not touched and not waited for.
    const Case cases[] = {
        {"a new app on three sites", planOf("CREATE", onSites("CREATE", 3)), 1,
         {"CreateApp acme/web/1.0 EU", create(1), show(1), create(2), show(2), create(3), show(3)},
         {"CREATE web", "CREATE web-1.0-instance@site-1", "CREATE web-1.0-instance@site-2",
          "CREATE web-1.0-instance@site-3"}},
        {"two at a time", planOf("CREATE", onSites("CREATE", 3)), 2,
         {"CreateApp acme/web/1.0 EU", create(1), create(2), show(1), show(2), create(3), show(3)},
         {"CREATE web", "CREATE web-1.0-instance@site-1", "CREATE web-1.0-instance@site-2",
          "CREATE web-1.0-instance@site-3"}},
        {"instance changes only: delete, create, wait, site by site",
         withRecords(planOf("NONE", {{"UPDATE", site(1)}, {"NONE", site(2)}, {"UPDATE", site(3)}})), 1,
         {remove(1), create(1), show(1), remove(3), create(3), show(3)},
         {"DELETE web-1.0-instance@site-1", "CREATE web-1.0-instance@site-1", "DELETE web-1.0-instance@site-3",
          "CREATE web-1.0-instance@site-3"}},
        {"a site added to an unchanged app", withRecords(planOf("NONE", {{"NONE", site(1)}, {"CREATE", site(2)}})), 1,
         {create(2), show(2)}, {"CREATE web-1.0-instance@site-2"}},
        {"nothing changed: no call", withRecords(planOf("NONE", onSites("NONE", 2))), 1, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own platform and timeline, so calls of one case cannot show up in the
        // next.
        Rollout run;
        run.execute(c.plan, c.size);
        EXPECT_EQ(run.timeline, c.timeline);
        EXPECT_EQ(outcomes(run.result.CompletedActions), c.completed);
        EXPECT_TRUE(run.result.FailedActions.empty());
        EXPECT_TRUE(run.result.Success);
        EXPECT_FALSE(run.result.Error);
    }
}

// A new version: on each site the new instance is ready before the old one goes, and the old
// app goes once none of its instances is left.
TEST(RollingStrategy, ANewVersionReplacesTheOldSiteBySite) {
    {
        SCOPED_TRACE("one site at a time");
        Rollout run;
        // On each site the order is create, show, then remove the old. The old app's deletion
        // stands once, at the very end, and not after any of the batches.
        run.execute(withOlderVersion(planOf("CREATE", onSites("CREATE", 3)), {1, 2, 3}));
        EXPECT_EQ(run.timeline, (Lines{"CreateApp " + kNewApp, create(1), show(1), removeOld(1), create(2), show(2),
                                       removeOld(2), create(3), show(3), removeOld(3), "DeleteApp " + kOldApp}));
        EXPECT_EQ(outcomes(run.result.CompletedActions),
                  (Lines{"CREATE web", "CREATE web-1.0-instance@site-1", "DELETE web-0.9-instance@site-1",
                         "CREATE web-1.0-instance@site-2", "DELETE web-0.9-instance@site-2",
                         "CREATE web-1.0-instance@site-3", "DELETE web-0.9-instance@site-3", "DELETE web"}));
        // Both app results print as "web", so the version is checked apart to prove that the old
        // app was the one deleted.
        EXPECT_EQ(run.result.CompletedActions.back().AppVersion, "0.9");
        EXPECT_EQ(run.result.CompletedActions.back().Details, "Deleted app web version 0.9");
        EXPECT_TRUE(run.result.Success);
    }
    {
        SCOPED_TRACE("two at a time, the old version on two of the sites");
        Rollout run;
        // Sites 1 and 2 form the first batch. Site 1's old instance goes only after both have been
        // shown ready, although site 2 has no old one; site 3 follows in the second batch.
        run.execute(withOlderVersion(planOf("CREATE", onSites("CREATE", 3)), {1, 3}), 2);
        EXPECT_EQ(run.timeline, (Lines{"CreateApp " + kNewApp, create(1), create(2), show(1), show(2), removeOld(1),
                                       create(3), show(3), removeOld(3), "DeleteApp " + kOldApp}));
        EXPECT_TRUE(run.result.Success);
    }
}

// Sites in two regions: the app is created in each before any site is begun, and each site's
// instance goes to its own region.
TEST(RollingStrategy, AppsInTwoRegions) {
    Rollout run;
    // A batch size of 1 makes the point clear: even though the US site comes last, the US app is
    // created before the EU site is begun.
    run.execute(alsoIn(planOf("CREATE", {{"CREATE", site(1)}, {"CREATE", site(2, "US")}}), "US", "CREATE"));
    EXPECT_EQ(run.timeline, (Lines{"CreateApp acme/web/1.0 EU", "CreateApp acme/web/1.0 US", create(1), show(1),
                                   "CreateAppInstance " + kInst + "2 US", show(2)}));
    // Stops the test before an index past the end. Entry 1 is the second app creation, since the
    // apps are recorded ahead of all instances.
    ASSERT_GE(run.result.CompletedActions.size(), 2u);
    EXPECT_EQ(run.result.CompletedActions[1].Region, "US");
    EXPECT_TRUE(run.result.Success);
}

TEST(RollingStrategy, LogOfABatchedRun) {
    Rollout run;
    run.execute(planOf("CREATE", onSites("CREATE", 3)), 2);
    Lines lines = run.log->lines();
    ASSERT_FALSE(lines.empty());
    // The last line holds the measured duration, which differs from run to run, so it is taken off
    // and compared with the result's own duration.
    const std::string last = lines.back();
    lines.pop_back();
    const std::string p = "[RollingStrategy] ";
    // The "Successfully created" lines come from the single actions, which log under this
    // strategy's prefix. Both stand before the first "Created instance" because instanceStep
    // reports once the results of the whole step are back.
    EXPECT_EQ(lines, (Lines{
                         p + "Starting rolling deployment strategy for: web (2 sites at a time)",
                         p + "Creating application web version 1.0 (EU)",
                         p + "Successfully created application: acme/web version 1.0",
                         p + "Batch 1/2: operator-a/site-1, operator-a/site-2",
                         p + "Successfully created instance: web-1.0-instance on operator-a:site-1",
                         p + "Successfully created instance: web-1.0-instance on operator-a:site-2",
                         p + "Created instance: web-1.0-instance on operator-a:site-1",
                         p + "Created instance: web-1.0-instance on operator-a:site-2",
                         p + "Waiting up to 5m0s for 2 instances to be ready",
                         p + "Instance web-1.0-instance on operator-a:site-1 is ready (0s elapsed)",
                         p + "Instance web-1.0-instance on operator-a:site-2 is ready (0s elapsed)",
                         p + "Batch 1/2 complete",
                         p + "Batch 2/2: operator-a/site-3",
                         p + "Successfully created instance: web-1.0-instance on operator-a:site-3",
                         p + "Created instance: web-1.0-instance on operator-a:site-3",
                         p + "Waiting up to 5m0s for 1 instances to be ready",
                         p + "Instance web-1.0-instance on operator-a:site-3 is ready (0s elapsed)",
                         p + "Batch 2/2 complete",
                     }));
    EXPECT_EQ(last, p + "Rolling deployment completed successfully in " + support::formatDuration(run.result.Duration));
}

// The sites of one batch are created side by side, and no more of them than the batch holds.
TEST(RollingStrategy, ABatchRunsInParallel) {
    Rollout run;
    // Atomic because the hook below runs on the threads of both creations.
    std::atomic<bool> together{true};
    run.platform->during = [&](const PlatformCall& c, const Context&) {
        // Holds each creation until a second one is in flight. If the strategy ran them in turn,
        // the first would wait for a partner that does not come, and together would become false.
        if (c.op == "CreateAppInstance" && !run.platform->awaitInFlight(2)) together = false;
    };
    // The app is unchanged, so instance creations are the only changes made. Four sites in batches
    // of two give the hook two pairs to check.
    run.execute(planOf("NONE", onSites("CREATE", 4)), 2, testing::fastConfig(0, true));
    EXPECT_TRUE(run.result.Success);
    EXPECT_TRUE(together) << "both creations of a batch were in flight at once";
    // Four creations were due, so a peak of two shows that the second batch did not start while
    // the first was still running.
    EXPECT_EQ(run.platform->maxInFlight(), 2);
}

TEST(RollingStrategy, AFailureEndsTheRunWhereItIs) {
    {
        SCOPED_TRACE("a creation in the second batch");
        Rollout run;
        // The second creation fails, which one site at a time is the one on site 2; the first site
        // is complete by then, and site 3 must not appear in the timeline.
        run.platform->outcome = FakePlatform::failing("CreateAppInstance", 2, "boom");
        run.execute(planOf("CREATE", onSites("CREATE", 3)));
        // The failed creation's outcome is unknown to the fake, so it is looked for once.
        EXPECT_EQ(run.timeline, (Lines{"CreateApp acme/web/1.0 EU", create(1), show(1), create(2), show(2)}));
        EXPECT_EQ(outcomes(run.result.CompletedActions), (Lines{"CREATE web", "CREATE web-1.0-instance@site-1"}));
        EXPECT_EQ(outcomes(run.result.FailedActions), Lines{"CREATE web-1.0-instance@site-2"});
        ASSERT_TRUE(run.result.Error);
        // Read from the left, the text shows the layers: instanceStep's prefix with the target,
        // then the count of attempts, then the action's own error.
        EXPECT_EQ(run.result.Error->text(),
                  "failed to create instance web-1.0-instance: failed after 1 attempts: failed to create instance: boom");
        EXPECT_FALSE(run.result.Success);
    }
    {
        SCOPED_TRACE("an instance that will not become ready");
        Rollout run;
        // A state of failure ends the wait at the first query instead of running on to the
        // time-out, so the timeline has just one show for site 2.
        run.state = [](const std::string& cloudlet) { return cloudlet == "site-2" ? "CreateError" : "Ready"; };
        run.execute(withRecords(planOf("NONE", onSites("UPDATE", 3))));
        // Site 2's earlier instance is already deleted when the run stops. The strategy does not
        // put it back itself; that is left to the resource manager.
        EXPECT_EQ(run.timeline, (Lines{remove(1), create(1), show(1), remove(2), create(2), show(2)}));
        EXPECT_EQ(run.result.Error->text(),
                  "health check failed: instance web-1.0-instance on operator-a:site-2 (EU) reports state CreateError");
        EXPECT_TRUE(run.log->with("Batch 2/3 complete").empty());
    }
    {
        SCOPED_TRACE("not ready within the time-out");
        Rollout run;
        // A state that is neither ready nor failed, so the wait keeps asking until its time is up.
        run.state = [](const std::string&) { return "Creating"; };
        StrategyConfig sc = testing::fastConfig(0, false);
        sc.HealthCheckTimeout = 20ms;
        run.execute(planOf("CREATE", onSites("CREATE", 2)), 1, sc);
        EXPECT_EQ(run.result.Error->text(), "health check failed: 1 instances not ready after 20ms: "
                                            "web-1.0-instance on operator-a:site-1 (EU): state Creating");
        // Compares the platform's calls and not the timeline, because the number of queries made
        // within 20 ms is not fixed.
        EXPECT_EQ(run.platform->lines(), (Lines{"CreateApp acme/web/1.0 EU", create(1)}));
    }
    {
        SCOPED_TRACE("the app");
        Rollout run;
        run.platform->outcome = FakePlatform::failing("CreateApp", 0, "boom");
        run.execute(planOf("CREATE", onSites("CREATE", 2)));
        // Not a single instance call: the phase with the batches did not start.
        EXPECT_EQ(run.timeline, Lines{"CreateApp acme/web/1.0 EU"});
        EXPECT_EQ(run.result.Error->text(), "failed to create app: failed after 1 attempts: failed to create application: boom");
        EXPECT_EQ(outcomes(run.result.FailedActions), Lines{"CREATE web"});
    }
}

TEST(RollingStrategy, AnEndedContextStartsNoFurtherStep) {
    {
        SCOPED_TRACE("ended while the first site is created");
        Rollout run;
        auto ctx = Context::Background().WithCancel();
        // Takes the place of the fixture's hook, hence the call to note. The context is canceled
        // while the request is under way, yet the request itself still succeeds.
        run.platform->during = [&](const PlatformCall& c, const Context&) {
            run.note(c.line());
            if (c.op == "CreateAppInstance") ctx.cancel();
        };
        run.execute(planOf("CREATE", onSites("CREATE", 3)), 1, testing::fastConfig(), ctx);
        // No query follows, because runBatch looks at the context after the creation and before
        // the wait.
        EXPECT_EQ(run.timeline, (Lines{"CreateApp acme/web/1.0 EU", create(1)}));
        EXPECT_EQ(outcomes(run.result.CompletedActions), (Lines{"CREATE web", "CREATE web-1.0-instance@site-1"}))
            << "the request in flight finished and is recorded, for the rollback";
        // The bare text, without "health check failed", shows that the check between two steps
        // ended the run and not the wait.
        EXPECT_EQ(run.result.Error->text(), "context canceled");
    }
    {
        SCOPED_TRACE("ended during the last wait, which is then cut short");
        Rollout run;
        auto ctx = Context::Background().WithCancel();
        // Cancels from inside the query for the last site and still answers "Ready". Even so the
        // run must fail, this time with the prefix of the wait.
        run.state = [&](const std::string& cloudlet) {
            if (cloudlet == "site-3") ctx.cancel();
            return "Ready";
        };
        run.execute(planOf("CREATE", onSites("CREATE", 3)), 1, testing::fastConfig(), ctx);
        EXPECT_EQ(run.result.Error->text(), "health check failed: context canceled");
        EXPECT_FALSE(run.result.Success);
        EXPECT_TRUE(run.log->with("completed successfully").empty());
    }
}

TEST(RollingStrategy, ValidateRefusesAnAppChangedInPlace) {
    // Null repositories will do, since validation reads the plan and makes no platform call.
    RollingStrategy s(nullptr, nullptr, testing::fastConfig(), nullptr);
    EXPECT_TRUE(s.Validate(*planOf("CREATE", onSites("CREATE", 2))));
    // Changed instances under an unchanged app are allowed: they are deleted and created again,
    // and the app stays.
    EXPECT_TRUE(s.Validate(*planOf("NONE", onSites("UPDATE", 2))));
    auto st = s.Validate(*planOf("UPDATE", onSites("NONE", 1)));
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "the application changed but appVersion did not: rolling needs a new appVersion "
                                 "(or deploymentStrategy: recreate)");
    // The app action is fine here, so the refusal has to come from the checks shared with the
    // recreate strategy, which look at the instances.
    auto broken = planOf("CREATE", onSites("CREATE", 1));
    broken->InstanceActions[0].Desired.reset();
    EXPECT_FALSE(s.Validate(*broken));
}

TEST(RollingStrategy, EstimateDuration) {
    struct Case {
        const char* name;
        bool parallel;
        std::int64_t size;
        std::shared_ptr<DeploymentPlan> plan;
        support::Duration want;
    };
    const support::Duration tail = 300s + 50s;  // the health-check time-out and the repeats
    // In sequence, the batch of two takes two rounds and the batch of one takes one, so it is 3 *
    // 120 s again. For the new version, three sites in twos make two batches of 120 s + 30 s; with
    // 30 s for the new app, 15 s for the old one and the 350 s tail that is 695 s.
    const Case cases[] = {
        {"new app, three sites one by one", true, 1, planOf("CREATE", onSites("CREATE", 3)), 30s + 3 * 120s + tail},
        {"three sites two at a time", true, 2, planOf("CREATE", onSites("CREATE", 3)), 30s + 2 * 120s + tail},
        {"sequential: each site of a batch in turn", false, 2, planOf("CREATE", onSites("CREATE", 3)),
         30s + 3 * 120s + tail},
        {"changed instances are deleted first", true, 1, withRecords(planOf("NONE", onSites("UPDATE", 2))),
         2 * (30s + 120s) + tail},
        {"nothing to do", true, 1, withRecords(planOf("NONE", onSites("NONE", 2))), tail},
        {"a new version: each batch retires the old instances, then the old app goes", true, 2,
         withOlderVersion(planOf("CREATE", onSites("CREATE", 3)), {1, 2, 3}), 30s + 2 * (120s + 30s) + 15s + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A time-out of 5 min and 5 repeats of 10 s, from which the tail of 300 s + 50 s follows.
        StrategyConfig sc{5, 5min, c.parallel, 10s};
        sc.BatchSize = c.size;
        EXPECT_EQ(RollingStrategy(nullptr, nullptr, sc, nullptr).EstimateDuration(*c.plan), c.want);
    }
}

// A failure in a middle batch: the new instances and app go, the old instances deleted so far
// come back, and what the run had not reached was never touched.
TEST(RollingStrategy, AFailedReleaseEndsAtTheOldVersion) {
    {
        SCOPED_TRACE("a creation in the second batch");
        ManagedRollout run;
        // Only the second creation fails. The third, with which the rollback brings back the old
        // instance, goes through.
        run.platform->outcome = FakePlatform::failing("CreateAppInstance", 2, "boom");
        run.apply(withOlderVersion(planOf("CREATE", onSites("CREATE", 3)), {1, 2, 3}));
        ASSERT_TRUE(run.applied.error);
        // Site 1 had been switched over, so its new instance is removed and its old one created
        // again. The old instances on sites 2 and 3 were still there and get no call.
        EXPECT_EQ(run.timeline, (Lines{"CreateApp " + kNewApp, create(1), show(1), removeOld(1), create(2), show(2),
                                       // the rollback, newest first, then what was deleted
                                       remove(1), "DeleteApp " + kNewApp, createOld(1)}));
        EXPECT_TRUE(run.applied.result.RollbackSuccess);
        // Lists what was deleted and put back, not what was created and removed.
        EXPECT_EQ(run.applied.result.Rollback->Restored, Lines{"instance web-0.9-instance on operator-a/site-1 (EU)"});
        const auto calls = run.platform->calls();
        // The last call is the old instance's return. Version and flavor prove that it was built
        // from the stored record and not from the new file.
        ASSERT_TRUE(calls.back().inst);
        EXPECT_EQ(calls.back().inst->AppKey.Version, "0.9");
        EXPECT_EQ(calls.back().inst->Flavor.Name, "old");
    }
    {
        SCOPED_TRACE("the old app's deletion, after every site");
        ManagedRollout run;
        // The first DeleteApp is the old app's; the second, by which the rollback removes the new
        // app, succeeds.
        run.platform->outcome = FakePlatform::failing("DeleteApp", 1, "still in use");
        run.apply(withOlderVersion(planOf("CREATE", onSites("CREATE", 2)), {1, 2}), 2);
        ASSERT_TRUE(run.applied.error);
        EXPECT_EQ(run.applied.error->text(), "failed to delete app web version 0.9: failed after 1 attempts: still in use");
        // Both new instances go, in the reverse order of their creation, then the new app. The old
        // app is created ahead of its instances, which need it.
        EXPECT_EQ(run.timeline, (Lines{"CreateApp " + kNewApp, create(1), create(2), show(1), show(2), removeOld(1),
                                       removeOld(2), "DeleteApp " + kOldApp, remove(2), remove(1), "DeleteApp " + kNewApp,
                                       // a deletion failing unanswered may have happened: the
                                       // old app is put back, or found there
                                       "CreateApp " + kOldApp, createOld(1), createOld(2)}));
        EXPECT_TRUE(run.applied.result.RollbackSuccess);
    }
    {
        SCOPED_TRACE("interrupted once the old app is gone: it comes back before its instances");
        ManagedRollout run;
        auto ctx = Context::Background().WithCancel();
        run.platform->during = [&](const PlatformCall& c, const Context&) {
            run.note(c.line());
            // The name is checked too, because the rollback deletes an app as well: the new one.
            if (c.op == "DeleteApp" && c.what == "acme/web/0.9") ctx.cancel();
        };
        run.apply(withOlderVersion(planOf("CREATE", onSites("CREATE", 1)), {1}), 1, ctx);
        ASSERT_TRUE(run.applied.error);
        // The old app's deletion was the last step and it succeeded, but the canceled context
        // still fails the run. The rollback's calls are made all the same, although the context
        // passed in has ended.
        EXPECT_EQ(run.timeline, (Lines{"CreateApp " + kNewApp, create(1), show(1), removeOld(1), "DeleteApp " + kOldApp,
                                       remove(1), "DeleteApp " + kNewApp, "CreateApp " + kOldApp, createOld(1)}));
        EXPECT_EQ(run.applied.result.Rollback->Restored,
                  (Lines{"app acme/web version 0.9 (EU)", "instance web-0.9-instance on operator-a/site-1 (EU)"}));
        const auto calls = run.platform->calls();
        // The last call but one is the old app's re-creation, just before its instance. The
        // manifest "old" shows that the record was used and not the run's own manifest.
        ASSERT_TRUE(calls[calls.size() - 2].app);
        EXPECT_EQ(calls[calls.size() - 2].app->DeploymentManifest, "old");
    }
}

// Through the resource manager: a failure rolls back the sites done and the batch in progress:
// what was created goes, what was deleted comes back from the records kept at planning.
TEST(RollingStrategy, AFailedSiteIsRolledBackWithTheSitesDone) {
    Rollout run;
    // Site 2 fails between its deletion and its creation taking effect, so the rollback meets two
    // different cases: site 1 has a new instance to remove first, site 2 has none.
    run.platform->outcome = FakePlatform::failing("CreateAppInstance", 2, "boom");
    StrategyConfig sc = testing::fastConfig(0, false);
    auto manager = NewResourceManager(run.platform, run.platform,
                                      {WithLogger(run.log), [&](ResourceManagerOptions& o) {
                                           o.StrategyConfig = sc;
                                           o.ParallelLimit = 1;
                                       }});
    auto cfg = testing::k8sConfig({site(1), site(2), site(3)});
    cfg.Spec.DeploymentStrategy = "rolling";
    const auto applied = manager->ApplyDeployment(Context::Background(), withRecords(planOf("NONE", onSites("UPDATE", 3))),
                                                  cfg, "manifest");
    ASSERT_TRUE(applied.error);
    // Old and new instances share one name here, so the lines alone cannot tell a restored
    // instance from a new one; the flavors checked below do that. Site 3 was not reached and has
    // no line.
    EXPECT_EQ(run.timeline, (Lines{remove(1), create(1), show(1), remove(2), create(2), show(2),
                                   // the rollback: the new instance removed, both old ones put back
                                   remove(1), create(1), create(2)}));
    const auto calls = run.platform->calls();
    // The timeline has nine lines, but two of them are queries, which leaves seven platform calls.
    // The last two, at 5 and 6, are the instances put back.
    ASSERT_EQ(calls.size(), 7u);
    ASSERT_TRUE(calls[5].inst && calls[6].inst);
    EXPECT_EQ(calls[5].inst->Flavor.Name, "old");
    EXPECT_EQ(calls[6].inst->Flavor.Name, "old");
    EXPECT_TRUE(applied.result.RollbackSuccess);
    ASSERT_TRUE(applied.result.Rollback);
    EXPECT_EQ(applied.result.Rollback->Restored,
              (Lines{"instance web-1.0-instance on operator-a/site-1 (EU)", "instance web-1.0-instance on operator-a/site-2 (EU)"}));
}

}  // namespace
}  // namespace orvane::apply
