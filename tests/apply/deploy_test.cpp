// orvane apply carrying plans out: the report, the order of the platform calls, what is left on
// the platform afterwards, the prompt, the strategy names, and failures with their rollback.

#include <algorithm>

#include "tests/apply/harness.hpp"

namespace orvane::e2e {
namespace {

using ApplyDeploy = ApplyTest;

// The platform starts empty, so the plan holds three actions: the app and one instance for each of
// the two sites.
TEST_F(ApplyDeploy, NewAppOnTwoTargetsIsCreatedAppFirst) {
    Deployment d = deploymentOn(sites(2));
    writeDeployment(d);
    auto r = apply({"--auto-approve"});
    EXPECT_EQ(r.out, loading(dir.path) + newAppPlan(false, d.targets) + startLines(3, "3m0s", false) +
                         report({"CREATE web", "CREATE " + kInstance, "CREATE " + kInstance}));
    // The expected log is put together in the order of the run: the planning queries, the app,
    // then the instances. An instance created before its app would not fit it.
    Expected e = planningCalls(d.targets);
    newAppCreated(e, d);
    createPhase(e, d.targets);
    finish(e);
    expectLines(r.err, e);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(records(), (Lines{appRecord(), instRecord(d.targets[0]), instRecord(d.targets[1])}));
}

// The app is seeded with another manifest than the file's, which is what makes it count as
// changed. Both instances already match the file and are still replaced, because they cannot stay
// while their app is deleted.
TEST_F(ApplyDeploy, ChangedAppIsDeletedAndRecreatedWithEveryInstance) {
    Deployment d = deploymentOn(sites(2));
    d.rules = {{"tcp", 443, 443, "0.0.0.0/0"}};
    writeDeployment(d);
    seedApp(d, kOldManifest);
    for (const auto& t : d.targets) seedInstance(t);
    // Without --auto-approve the run asks first, so the answer is fed through standard input.
    auto r = apply({}, "yes\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // Both instances go down with the app: the plan says so and counts them.
    for (const auto& t : d.targets)
        EXPECT_NE(r.out.find("Instance '" + kInstance + "' on '" + t.cloudlet + "': UPDATE - Recreated with the application\n"),
                  std::string::npos)
            << r.out;
    // The plan counts an update once, so one app and two instances make 3 actions, while the
    // report below has six lines: each update shows up as a DELETE and a CREATE.
    EXPECT_NE(r.out.find("Total actions: 3, Estimated duration: 1m45s\n"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with(startLines(3, "1m45s", true) +
                                report({"DELETE " + kInstance, "DELETE " + kInstance, "DELETE web", "CREATE web",
                                        "CREATE " + kInstance, "CREATE " + kInstance})))
        << r.out;
    // The order matters here: the old app goes, then the new one is created, and only then do the
    // instances come back.
    Expected e = planningCalls(d.targets);
    changedAppDeleted(e, d);
    e.then(appCreated(d)).then(rs({"Phase 3 complete: app created successfully"}));
    createPhase(e, d.targets);
    finish(e);
    expectLines(r.err, e);
    // The app now holds the file's manifest and rules: planning again finds nothing to do.
    EXPECT_EQ(records(), (Lines{appRecord(), instRecord(d.targets[0]), instRecord(d.targets[1])}));
    // A dry run works out the plan afresh from what the platform now holds, so a manifest or rule
    // that was not stored as written would show up as another action.
    auto again = apply({"--dry-run"});
    EXPECT_NE(again.out.find("Total actions: 0,"), std::string::npos) << again.out;
}

TEST_F(ApplyDeploy, AFlavorChangeOnOneSiteOfThreeTouchesThatSiteOnly) {
    Deployment d = deploymentOn(sites(3));
    writeDeployment(d);
    seedApp(d);
    // Only the copy is changed: site-2 is seeded as medium while the file still asks for small,
    // which gives exactly one difference for the plan to find.
    Target old = d.targets[1];
    old.flavor = "medium";
    seedInstance(d.targets[0]);
    seedInstance(old);
    seedInstance(d.targets[2]);
    auto r = apply({"--auto-approve"});
    // Sites 1 and 3 keep a line in the plan but add nothing to the total. The single update is
    // again reported as two steps, DELETE and CREATE.
    EXPECT_EQ(r.out, loading(dir.path) +
                         planBlock(false,
                                   instNoneLine(d.targets[0]) + "Instance '" + kInstance +
                                       "' on 'site-2': UPDATE - Instance configuration has changed\n  - Flavor changed: "
                                       "medium -> small\n" +
                                       instNoneLine(d.targets[2]),
                                   "Total actions: 1, Estimated duration: 1m30s") +
                         startLines(1, "1m30s", false) + report({"DELETE " + kInstance, "CREATE " + kInstance}));
    Expected e = planningCalls(d.targets);
    e.then(managerStart("recreate", "8m20s")).then(rs({"Starting recreate deployment strategy for: web"}));
    deletePhase(e, {d.targets[1]});
    // The app itself is unchanged, so phases 2 and 3 only log that they have nothing to do; the
    // delete and create phases around them get site-2 alone.
    e.then(rs({"Phase 2: No app deletion needed (new app)", "Phase 3: No app creation needed"}));
    createPhase(e, {d.targets[1]});
    finish(e);
    expectLines(r.err, e);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(records(), (Lines{appRecord(), instRecord(d.targets[0]), instRecord(d.targets[1]), instRecord(d.targets[2])}));
}

TEST_F(ApplyDeploy, TwelveTargetsRunAtMostFiveAtOnceAndReportInOrder) {
    // The delay on each answer keeps calls open long enough to overlap; with instant answers the
    // maximum checked below could stay at one.
    startEmulator({"--latency", "150ms"});
    Deployment d = deploymentOn(sites(12));
    writeDeployment(d);
    emu->reset();  // the maximum counts this run only
    auto r = apply({"--auto-approve"});
    ASSERT_EQ(r.status, 0) << r.err;
    Lines actions{"CREATE web"};
    // The instance name is the same on every site, so these twelve lines are identical: the report
    // proves their number, and the records below prove the sites.
    for (int i = 0; i < 12; ++i) actions.push_back("CREATE " + kInstance);
    EXPECT_TRUE(r.out.ends_with(report(actions))) << r.out;
    Expected e = planningCalls(d.targets);
    newAppCreated(e, d);
    createPhase(e, d.targets);
    finish(e);
    expectLines(r.err, e);
    auto inFlight = emu->inFlight();
    // The upper bound is the limit on parallel calls. The lower one keeps the test from passing
    // when the creations run one after another.
    EXPECT_LE(inFlight.max, 5);
    EXPECT_GE(inFlight.max, 2) << "the creations overlap";
    Lines want{appRecord()};
    for (const auto& t : d.targets) want.push_back(instRecord(t));
    // Sorted as text, site-10 comes before site-2, unlike the order of the targets. The app's
    // record stays first, so sorting starts behind it.
    std::sort(want.begin() + 1, want.end());  // the emulator lists by key
    EXPECT_EQ(records(), want);
}

TEST_F(ApplyDeploy, StrategyNames) {
    struct Case {
        std::string strategy;
        bool planned;        // false: the file is refused before planning
        bool keepsVersions;  // the plan asks for the app's other versions
    };
    // The second entry carries its own YAML quotes to keep the blanks around the name: case and
    // outer blanks do not matter, but an unknown word is refused.
    const std::vector<Case> cases = {
        {"rolling", true, true},
        {"\" Blue-Green \"", true, true},
        {"canary", false, false},
        {"RECREATE", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strategy);
        // Clears what the case before left behind, since the records and the list of operations
        // are compared as a whole.
        emu->reset();
        Deployment d = deploymentOn(sites(1));
        d.strategy = c.strategy;
        writeDeployment(d);
        auto r = apply({"--auto-approve"});
        if (!c.planned) {
            EXPECT_EQ(r.out, "📄 Loading configuration from: " + dir.path + "/deploy.yaml\n");
            EXPECT_EQ(r.err, "Error: failed to parse configuration: configuration validation failed in " + dir.path +
                                 "/deploy.yaml: spec validation failed: deploymentStrategy validation failed: "
                                 "deploymentStrategy must be one of: recreate, blue-green, rolling\n");
            EXPECT_EQ(r.status, 1);
            // The name is checked while the file is parsed, so not even a query reaches the
            // platform.
            EXPECT_EQ(operations(), Lines{});
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(records(), (Lines{appRecord(), instRecord(d.targets[0])}));
        // Rolling and blue-green need a second ShowApp, which looks for other versions of the app;
        // recreate plans with the first two queries.
        const Lines planning = c.keepsVersions ? Lines{"ShowApp", "ShowAppInst", "ShowApp"} : Lines{"ShowApp", "ShowAppInst"};
        const Lines ops = operations();
        // Taking the smaller size keeps the slice inside ops when too few calls were made; the
        // shorter list then fails the comparison instead of being read past its end.
        EXPECT_EQ(Lines(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(std::min(ops.size(), planning.size()))), planning);
    }
}

// Only the first word of the answer counts, and only as y, Y, yes or YES: "y y" proceeds while
// "Yes" cancels. A missing line end does no harm, as "  Y" and "no" show. An empty line is an
// answer and cancels, but input that ends with nothing except blanks is no answer at all.
TEST_F(ApplyDeploy, PromptAnswers) {
    Deployment d = deploymentOn(sites(1));
    writeDeployment(d);
    const std::string plan = loading(dir.path) + newAppPlan(false, d.targets) +
                             "\nThis will perform 2 actions. Estimated time: 3m0s\nDo you want to proceed? (yes/no): ";
    enum Outcome {
        Proceeds,
        Cancels,
        NoAnswer
    };
    struct Case {
        std::string input;  // empty: standard input closed at once
        Outcome outcome;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"y\n", Proceeds}, {"yes\n", Proceeds}, {"YES\n", Proceeds}, {"y y\n", Proceeds}, {"  Y", Proceeds},
        {"Yes\n", Cancels}, {"\n", Cancels},    {"no\n", Cancels},    {"no", Cancels},
        // Closed before any answer: a job without --auto-approve fails instead of passing idle.
        {"", NoAnswer},      {"  \t", NoAnswer},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE("answer '" + c.input + "'");
        emu->reset();
        auto r = apply({}, c.input);
        if (c.outcome == Proceeds) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, plan + "\n🚀 Starting deployment...\n" + report({"CREATE web", "CREATE " + kInstance}));
            EXPECT_EQ(records(), (Lines{appRecord(), instRecord(d.targets[0])}));
            continue;
        }
        // Both remaining outcomes stop after planning, so the log holds the queries and nothing
        // was created. They differ in the exit status: cancelling is a normal end with 0, no
        // answer an error with 1.
        Expected e = planningCalls(d.targets);
        if (c.outcome == Cancels) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, plan + "Deployment cancelled.\n");
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, plan + "\n");
            e.then({"Error: cannot ask for confirmation: standard input is closed (use --auto-approve)"});
        }
        expectLines(r.err, e);
        EXPECT_EQ(records(), Lines{});
        EXPECT_EQ(operations(), (Lines{"ShowApp", "ShowAppInst"}));
    }
}

// A creation that fails once is repeated after the strategy's delay and the run succeeds.
TEST_F(ApplyDeploy, AFailedAttemptIsRepeatedAfterTheDelay) {
    Deployment d = deploymentOn(sites(1));
    writeDeployment(d);
    // The fault has no count and hits a single call, so the first creation is refused and the
    // repeat goes through.
    emu->injectFault(R"({"op":"CreateAppInst","status":400,"body":"{\"message\":\"quota busy\"}"})");
    auto r = apply({"--auto-approve"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with(report({"CREATE web", "CREATE " + kInstance}))) << r.out;
    Lines err = splitLines(r.err);
    // Compares only the start of a line, because the rest of the failure line carries the
    // platform's error text.
    auto has = [&](const std::string& start) {
        return std::any_of(err.begin(), err.end(), [&](const std::string& l) { return l.starts_with(start); });
    };
    EXPECT_TRUE(has("<T> [RecreateStrategy] Failed to create instance " + kInstance + ": failed to create instance: "));
    // The number counts repeats, not tries: the creation that failed first is not part of the
    // five.
    EXPECT_TRUE(has("<T> [RecreateStrategy] Retrying create for instance " + kInstance + " (attempt 1/5)"));
    EXPECT_EQ(records(), (Lines{appRecord(), instRecord(d.targets[0])}));
}

}  // namespace
}  // namespace orvane::e2e
