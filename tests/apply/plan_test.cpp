// orvane apply up to the plan: loading, authentication, the plan as printed for each kind of
// difference, and the ways planning fails. Nothing here may change a record.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/apply/harness.hpp"
#include "tests/support/free_port.hpp"

namespace orvane::e2e {
namespace {

// Runs the apply command against an emulated platform and compares its standard output, its logged
// calls and its exit status with text built by the harness. A Deployment is the source of both the
// file that the run reads and the lines expected from it, so a test finishes changing it before
// writeDeployment. The seed functions put existing apps and instances on the platform, which
// decides between create, update and none. Afterwards records() tells what the platform holds and
// operations() which requests reached it. Table-driven tests share one emulator and one directory
// across their cases, and reset the emulator where an earlier case could colour the next.
const std::string kHash = "22855d347d358ce607d9d8178cc4149575ead5d55e2592e9f569a8c9e771c403";
// Seeding an app with this text instead of kManifest makes the stored manifest differ from the
// file's. The planner prints the stored hash first and the new one second, so kOldHash belongs to
// this text and kHash to kManifest; editing either manifest means replacing its hash.
const std::string kOldManifest = "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web-old\n";
const std::string kOldHash = "f9bfa7c35fc903c7c19f2ccd43741a099b9720853c4d8e63b1f8b1a440c6c9f3";

using ApplyPlan = ApplyTest;

// Nothing is seeded, so both queries find nothing and the plan creates the app and its instance.
// The instance is asked for even though the app is already known to be absent.
TEST_F(ApplyPlan, DryRunOfANewAppPlansBothCreationsAndChangesNothing) {
    Deployment d = deploymentOn(sites(1));
    writeDeployment(d);
    auto r = apply({"--dry-run"});
    EXPECT_EQ(r.out, loading(dir.path) + newAppPlan(true, d.targets) + kDryRunDone);
    expectLines(r.err, planningCalls(d.targets));
    EXPECT_EQ(r.status, 0);
    // Empty records alone would also fit a run that created something and removed it again; the
    // list of operations rules that out, as it holds the two queries and no write.
    EXPECT_EQ(records(), Lines{});
    EXPECT_EQ(operations(), (Lines{"ShowApp", "ShowAppInst"}));
}

TEST_F(ApplyPlan, UnchangedAppAndInstancesNeedNothingAndAskNothing) {
    Deployment d = deploymentOn(sites(2));
    writeDeployment(d);
    // The app is seeded before its instances because the emulator refuses an instance whose app
    // its region does not hold.
    seedApp(d);
    for (const auto& t : d.targets) seedInstance(t);
    // No reset is needed between the rounds: a run with nothing to do leaves the seeded records
    // alone, so the second round starts from the same state as the first.
    for (auto flags : {std::vector<std::string>{}, {"--auto-approve"}}) {
        SCOPED_TRACE(flags.empty() ? "plain" : flags[0]);
        // The answer is offered on standard input but must not be asked for: the expected output
        // has no question in it, with or without --auto-approve.
        auto r = apply(flags, "y\n");
        EXPECT_EQ(r.out, loading(dir.path) +
                             planBlock(false, instNoneLine(d.targets[0]) + instNoneLine(d.targets[1]),
                                       "Total actions: 0, Estimated duration: 30s") +
                             "\n✅ No changes needed. Resources are already in desired state.\n");
        expectLines(r.err, planningCalls(d.targets));
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_EQ(records(), (Lines{appRecord(), instRecord(d.targets[0]), instRecord(d.targets[1])}));
}

// Each difference the planner reports for an existing app, with the line it prints while planning.
TEST_F(ApplyPlan, ChangedAppsPlanAnUpdateWithTheirChanges) {
    // One stored state against one file. An empty appLines marks the app as unchanged, and the
    // loop derives the instance's line and the number of actions from that, so it must stay empty
    // exactly when no update is expected.
    struct Case {
        const char* name;
        // Called before the file is written, so it may seed the platform from one version of the
        // deployment and then alter d into the version that the run will read.
        std::function<void(Deployment&, ApplyPlan&)> setUp;
        std::string changesLine;  // printed while planning
        std::string appLines;     // in the summary
        std::string warnings;
        std::string estimate;
    };
    const std::vector<Case> cases = {
        {"manifest", [](Deployment& d, ApplyPlan& t) { t.seedApp(d, kOldManifest); },
         "Changes: [Manifest hash changed: " + kOldHash + " -> " + kHash + "]\n",
         "Application 'web': UPDATE - Application configuration has changed\n  - Manifest hash changed: " + kOldHash +
             " -> " + kHash + "\n",
         "\n⚠️  Warnings:\n   • Manifest file has changed - instances may need to be recreated\n", "1m45s"},
        // The platform's "Kubernetes" is not "kubernetes": the stored app counts as a Docker app.
        {"app type", [](Deployment& d, ApplyPlan& t) { t.seedApp(d, kManifest, "Kubernetes"); },
         "Changes: [App type changed: DOCKER -> KUBERNETES]\n",
         "Application 'web': UPDATE - Application configuration has changed\n  - App type changed: DOCKER -> KUBERNETES\n",
         "", "1m45s"},
        {"outbound rules",
         [](Deployment& d, ApplyPlan& t) {
             // The copy keeps the stored app equal to the file in all but its rules, so the
             // outbound connections are the one difference the planner can report.
             Deployment stored = d;
             stored.rules = {{"tcp", 80, 80, "0.0.0.0/0"}};
             t.seedApp(stored);
             // d is a reference to the loop's deployment, so this rule ends up in the file. The
             // plan compares whole rules: a moved port shows as 443 added and 80 removed, not as
             // one rule edited.
             d.rules = {{"tcp", 443, 443, "0.0.0.0/0"}};
         },
         "Changes: [Outbound connections changed:\n  - Added outbound connection: tcp 443-443 to 0.0.0.0/0\n"
         "  - Removed outbound connection: tcp 80-80 to 0.0.0.0/0\n]\n",
         "Application 'web': UPDATE - Application configuration has changed\n  - Outbound connections changed:\n"
         "  - Added outbound connection: tcp 443-443 to 0.0.0.0/0\n  - Removed outbound connection: tcp 80-80 to 0.0.0.0/0\n\n",
         "", "1m45s"},
        // Letter case of the protocol and the order of the rules are no change.
        {"same rules, other case and order",
         [](Deployment& d, ApplyPlan& t) {
             // Stored as udp 53 then tcp 443, written as TCP 443 then udp 53. A comparison by
             // position or by exact text would report a change here; the expected plan has none
             // and keeps the 30 s estimate.
             Deployment stored = d;
             stored.rules = {{"udp", 53, 53, "10.0.0.0/8"}, {"tcp", 443, 443, "0.0.0.0/0"}};
             t.seedApp(stored);
             d.rules = {{"TCP", 443, 443, "0.0.0.0/0"}, {"udp", 53, 53, "10.0.0.0/8"}};
         },
         "", "", "", "30s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emu->reset();
        Deployment d = deploymentOn(sites(1));
        // The order matters: setUp seeds the app that the instance needs, and may still change d,
        // which writeDeployment then puts into the file.
        c.setUp(d, *this);
        seedInstance(d.targets[0]);
        writeDeployment(d);
        auto r = apply({"--dry-run"});
        // A changed app takes its instance down and up again, and the plan counts it.
        const bool changed = !c.appLines.empty();
        // The instance itself matches its target in all of these cases; its UPDATE comes from the
        // app alone.
        const std::string instLine = changed ? "Instance '" + kInstance + "' on 'site-1': UPDATE - Recreated with the application\n"
                                             : instNoneLine(d.targets[0]);
        // One action for updating the app and one for recreating its single instance make 2.
        int total = changed ? 2 : 0;
        // The changes line is printed during planning, so it stands between the loading lines and
        // the plan block, while the warnings follow the block.
        EXPECT_EQ(r.out, loading(dir.path) + c.changesLine +
                             planBlock(true, c.appLines + instLine,
                                       "Total actions: " + std::to_string(total) + ", Estimated duration: " + c.estimate) +
                             c.warnings + kDryRunDone);
        expectLines(r.err, planningCalls(d.targets));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(records(), (Lines{appRecord(), instRecord(d.targets[0])}));
    }
}

// Instances are planned one by one against the existing app, which gets no line of its own. The
// estimate is 2 minutes for the instance creations, counted once for both, plus the 30 s that even
// an empty plan has: 2m30s.
TEST_F(ApplyPlan, ThreeTargetsOneOfWhichExistsPlanNoneCreateCreate) {
    Deployment d = deploymentOn(sites(3));
    d.targets[2].flavor = "large";
    writeDeployment(d);
    seedApp(d);
    seedInstance(d.targets[0]);
    auto r = apply({"--dry-run"});
    EXPECT_EQ(r.out, loading(dir.path) +
                         planBlock(true, instNoneLine(d.targets[0]) + instCreateLine(d.targets[1]) + instCreateLine(d.targets[2]),
                                   "Total actions: 2, Estimated duration: 2m30s") +
                         kDryRunDone);
    expectLines(r.err, planningCalls(d.targets));
    EXPECT_EQ(r.status, 0);
}

TEST_F(ApplyPlan, AFailingQueryEndsPlanningWithItsCause) {
    Deployment d = deploymentOn(sites(2));
    writeDeployment(d);
    const std::string kUnavailable = R"({"message":"service unavailable"})";
    // The calls are those expected on standard error before the error line, ending with the failed
    // one.
    struct Case {
        std::string fault;
        Expected calls;
        std::string error;
    };
    // A failed app query ends planning at once, so this expectation holds a single call and no
    // instance query.
    Expected appFails;
    appFails.call("ShowApp", showAppBody(), 400);
    // The statuses go to the targets in file order: site-1 is answered with 200 and site-2 with
    // 400, matching the fault below that picks requests naming site-2.
    Expected instFails = planningCalls(d.targets, {200, 400});
    const std::vector<Case> cases = {
        {R"({"op":"ShowApp","status":400,"body":"{\"message\":\"service unavailable\"}"})", appFails,
         "Error: failed to generate deployment plan: failed to query current app state: " +
             apiError("ShowApp", kUnavailable)},
        {R"({"op":"ShowAppInst","status":400,"match":"\"site-2\"","body":"{\"message\":\"service unavailable\"}"})",
         instFails,
         "Error: failed to generate deployment plan: failed to query current instance state: " +
             apiError("ShowAppInstance", kUnavailable)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        emu->reset();
        emu->injectFault(c.fault);
        auto r = apply({"--dry-run"});
        // Standard output stops after the loading lines: a plan is printed whole or not at all, so
        // the answers received before the failure leave no trace here.
        EXPECT_EQ(r.out, loading(dir.path));
        Lines err = splitLines(r.err);
        // back() and pop_back() are undefined on an empty vector, so a run that printed nothing
        // has to end the test here.
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back(), c.error);
        err.pop_back();
        expectLines(joinLines(err), c.calls);
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_EQ(records(), Lines{});
}

// A platform that cannot be reached is not an empty one, even when the failure's words read
// "404" (here the URL's): planning fails, and the run ends before any change.
TEST_F(ApplyPlan, AnUnreachablePlatformFailsPlanningInsteadOfPlanningCreations) {
    Deployment d = deploymentOn(sites(1));
    writeDeployment(d);
    // The port is free, so the connection is refused, and the path puts "404" into the error text.
    // Code that searched the message for that number would take the app for absent and plan to
    // create it.
    const std::string url = "http://127.0.0.1:" + std::to_string(testing::freeLoopbackPort()) + "/404";
    for (const char* flag : {"--dry-run", "--auto-approve"}) {
        SCOPED_TRACE(flag);
        // Started through orvane() with its own environment, because the base URL must be the dead
        // address and not the emulator's.
        auto r = orvane({"apply", "-f", "deploy.yaml", flag}, {{"ZUMIRA_BASE_URL", url}, {"ZUMIRA_TOKEN", kToken}});
        EXPECT_EQ(r.out, loading(dir.path));
        Lines err = splitLines(r.err);
        ASSERT_FALSE(err.empty());
        // clang-format off
        const std::string want = "Error: failed to generate deployment plan: failed to query current app state: ShowApp "
                                 "failed: HTTP request failed: POST " + url;
        // clang-format on
        EXPECT_TRUE(err.back().starts_with(want)) << err.back();
        EXPECT_EQ(r.status, 1);
    }
}

// The instance queries run a few at a time, yet standard error reads as if they were made one
// by one: in file order, ending with the one that failed, whatever was asked after it.
TEST_F(ApplyPlan, InstanceQueriesAreLoggedInFileOrderUpToTheFailure) {
    Deployment d = deploymentOn(sites(5));
    writeDeployment(d);
    // Statuses are listed up to the failing query; an empty list stands for targets that are all
    // answered normally.
    const struct {
        const char* name;
        std::string fault;
        std::vector<int> statuses;
        int exitStatus;
    } cases[] = {
        {"all answered", "", {}, 0},
        {"the second fails", R"({"op":"ShowAppInst","status":400,"match":"\"site-2\"","body":"{}"})", {200, 400}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emu->reset();
        // Answers that take 0 to 60 ms finish out of order.
        emu->setLatency("30ms", "30ms");
        if (!c.fault.empty()) emu->injectFault(c.fault);
        auto r = apply({"--dry-run"});
        Lines err = splitLines(r.err);
        if (c.exitStatus != 0) err.pop_back();  // the error line
        // The second of five targets fails, so the log must end after two calls. Queries for
        // site-3 to site-5 may already have been sent, but their lines must not appear.
        const std::vector<Target> logged(d.targets.begin(), d.targets.begin() + (c.exitStatus == 0 ? 5 : 2));
        expectLines(joinLines(err), planningCalls(logged, c.statuses));
        EXPECT_EQ(r.status, c.exitStatus);
    }
}

TEST_F(ApplyPlan, FileProblemsStopBeforeAnyCall) {
    Deployment d = deploymentOn(sites(1));
    // Holds the complete command line, as the cases differ in the file they name. Both outputs are
    // compared in full: a missing file is reported before the loading line, a file that fails
    // validation after it.
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::function<void()> setUp;
        std::string out, err;
    };
    const std::string usageStart = "Usage:\n  orvane apply [flags]\n";
    // clang-format off
    const std::vector<Case> cases = {
        {"no such file", {"apply", "-f", "missing.yaml"}, [] {}, "",
         "Error: configuration file not found: " + dir.path + "/missing.yaml\n"},
        {"relative path cleaned", {"apply", "-f", "./sub/../missing.yaml"}, [] {}, "",
         "Error: configuration file not found: " + dir.path + "/missing.yaml\n"},
        {"manifest missing", {"apply", "-f", "deploy.yaml", "--dry-run"},
         [&] {
             // The deployment file is valid by itself and names web.yaml, so removing that file
             // leaves its absence as the one thing to report.
             dir.write("deploy.yaml", d.yaml());
             std::filesystem::remove(dir.path + "/web.yaml");
         },
         "📄 Loading configuration from: " + dir.path + "/deploy.yaml\n",
         "Error: failed to parse configuration: configuration validation failed in " + dir.path +
             "/deploy.yaml: spec validation failed: k8sApp validation failed: manifestFile does not exist: " + dir.path +
             "/web.yaml\n"},
        {"invalid file", {"apply", "-f", "deploy.yaml"},
         [&] { dir.write("deploy.yaml", "kind: Orvane-Deployment\n"); },
         "📄 Loading configuration from: " + dir.path + "/deploy.yaml\n",
         "Error: failed to parse configuration: configuration validation failed in " + dir.path +
             "/deploy.yaml: unsupported kind: Orvane-Deployment, expected 'orvane-deployment'\n"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        auto r = orvane(c.words, tokenEnv());
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
    }
    // An explicitly empty --file: its own line, then the usage of apply, the same block that the
    // parser shows (followed by one more line feed) when --file is missing.
    auto missing = orvane({"apply"}, tokenEnv());
    const std::string required = "Error: required flag(s) \"file\" not set\n";
    // These two checks also protect the cut below, which relies on the message having this start
    // and a spare line feed at its end.
    ASSERT_TRUE(missing.err.starts_with(required + usageStart)) << missing.err;
    ASSERT_TRUE(missing.err.ends_with("\n\n")) << missing.err;
    // Cuts the usage block out of the parser's message: the first line is 39 characters long, so
    // the block starts at 39 and has size - 40 characters, dropping the one extra line feed.
    std::string usage = missing.err.substr(required.size(), missing.err.size() - required.size() - 1);
    EXPECT_EQ(missing.status, 1);
    auto r = orvane({"apply", "--file="}, tokenEnv());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: configuration file is required\n" + usage);
    EXPECT_EQ(r.status, 1);
    // The emulator is not reset in this test, so the empty list covers all the runs above.
    EXPECT_EQ(operations(), Lines{});
}

TEST_F(ApplyPlan, EachWayToAuthenticateAndWhichWins) {
    Deployment d = deploymentOn(sites(1));
    writeDeployment(d);
    const std::string url = emu->baseURL();
    const std::string dead = "http://127.0.0.1:9";  // nothing listens: a run that used it would fail
    // The passwords "bad" and the dead address are traps: a case that uses the wrong source fails
    // to log in or to connect, so success shows which source won.
    struct Case {
        const char* name;
        std::vector<std::string> flags;
        Env env;
        std::string auth;  // the announced way; empty: none, the run ends before planning
        bool login;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"token", {}, {{"ZUMIRA_BASE_URL", url}, {"ZUMIRA_TOKEN", kToken}}, "Bearer token", false},
        {"user and password", {}, {{"ZUMIRA_BASE_URL", url}, {"ZUMIRA_USERNAME", "demo"}, {"ZUMIRA_PASSWORD", "demo-password"}},
         "username/password", true},
        {"token wins over user and password", {},
         {{"ZUMIRA_BASE_URL", url}, {"ZUMIRA_TOKEN", kToken}, {"ZUMIRA_USERNAME", "demo"}, {"ZUMIRA_PASSWORD", "bad"}},
         "Bearer token", false},
        {"token wins over the flags", {"--username", "demo", "--password", "bad"},
         {{"ZUMIRA_BASE_URL", url}, {"ZUMIRA_TOKEN", kToken}}, "Bearer token", false},
        {"flags override the variables", {"--base-url", url, "--username", "demo", "--password", "demo-password"},
         {{"ZUMIRA_BASE_URL", dead}, {"ZUMIRA_USERNAME", "nobody"}, {"ZUMIRA_PASSWORD", "bad"}}, "username/password", true},
        {"one flag, one variable", {"--password", "demo-password"},
         {{"ZUMIRA_BASE_URL", url}, {"ZUMIRA_USERNAME", "demo"}, {"ZUMIRA_PASSWORD", "bad"}}, "username/password", true},
        {"the entry's variables do not reach apply", {},
         {{"ZUMIRA_BASE_URL", url}, {"ORVANE_USERNAME", "demo"}, {"ORVANE_PASSWORD", "demo-password"}}, "", false},
        {"user name without password", {}, {{"ZUMIRA_BASE_URL", url}, {"ZUMIRA_USERNAME", "demo"}}, "", false},
        {"nothing", {}, {{"ZUMIRA_BASE_URL", url}}, "", false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the operations of the previous case, since the list compared below must belong to
        // this run alone.
        emu->reset();
        std::vector<std::string> words{"apply", "-f", "deploy.yaml", "--dry-run"};
        words.insert(words.end(), c.flags.begin(), c.flags.end());
        auto r = orvane(words, c.env);
        if (c.auth.empty()) {
            // Credentials are checked after the file is loaded, so the success line with the app's
            // name still appears, but no way of authenticating is announced.
            EXPECT_EQ(r.out, "📄 Loading configuration from: " + dir.path +
                                 "/deploy.yaml\n✅ Configuration loaded successfully: web\n");
            EXPECT_EQ(r.err,
                      "<T> Authentication required: Set either ZUMIRA_TOKEN or both ZUMIRA_USERNAME and ZUMIRA_PASSWORD\n");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(operations(), Lines{});
            continue;
        }
        EXPECT_EQ(r.out, loading(dir.path, c.auth) + newAppPlan(true, d.targets) + kDryRunDone);
        expectLines(r.err, planningCalls(d.targets));
        EXPECT_EQ(r.status, 0);
        // With a user name and password, a login comes before the queries. It shows in the
        // emulator's list but not on standard error, where the expected calls are the same for
        // both ways.
        EXPECT_EQ(operations(), (c.login ? Lines{"login", "ShowApp", "ShowAppInst"} : Lines{"ShowApp", "ShowAppInst"}));
    }
}

}  // namespace
}  // namespace orvane::e2e
