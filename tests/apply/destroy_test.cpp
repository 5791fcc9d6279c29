// orvane destroy end to end: what the file declares is found and deleted, instances first and
// then the app; nothing else is touched; the prompt, the dry run, repeats, failures for good,
// a signal and the time limit.

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "tests/apply/harness.hpp"

namespace orvane::e2e {
namespace {

using namespace std::chrono_literals;

// Serves both as the body the emulator answers with and as part of the expected error text, so the
// two cannot drift apart.
const std::string kNoCapacity = R"({"message":"no capacity"})";

inline Lines ds(const Lines& texts) { return prefixed("[Destroy] ", texts); }

// Runs the destroy command against the emulator and seeds what it should find there. A test writes
// its deploy.yaml first, then seeds the platform, because destroy passes that file name in each
// run. The seeding helpers take a Deployment of their own, so the platform can hold less than the
// file declares, or something else.
class Destroy : public ApplyTest {
public:
    // The flags go after the file name. An empty stdinText closes standard input at once, which
    // matters as soon as the run gets to its prompt. whileRunning is given the process id, so that
    // a test can signal the command in the middle of its work.
    Ran destroy(const std::vector<std::string>& flags, std::string stdinText = {},
                std::function<void(pid_t)> whileRunning = {}) {
        std::vector<std::string> words{"destroy", "-f", "deploy.yaml"};
        words.insert(words.end(), flags.begin(), flags.end());
        return orvane(words, tokenEnv(), std::move(stdinText), std::move(whileRunning));
    }

    // The app and an instance on every target, as a deployment of d leaves them.
    void deployed(const Deployment& d) {
        seedApp(d);
        for (const auto& t : d.targets) seedInstance(t);
    }

    // Another app of the organization, and an instance of it under the file's instance name.
    void otherApp(const Deployment& d, const Target& on) {
        // Renames the app inside a request body. The search text includes the "version" key that
        // follows, so it hits the app's key and not some other name. It has to be present: replace
        // throws std::out_of_range when find returns npos. The version is kept, so the result is
        // api 1.0.0.
        auto other = [](std::string body) {
            const std::string web = R"("name":"web","version")";
            body.replace(body.find(web), web.size(), R"("name":"api","version")");
            return body;
        };
        // A failing ASSERT leaves only this helper; the calling test goes on and fails later at
        // its own checks.
        ASSERT_EQ(emu->platformCall("CreateApp", other(createAppBody(d)), kToken), 200);
        ASSERT_EQ(emu->platformCall("CreateAppInst", other(createInstBody(on)), kToken), 200);
    }
};

std::string destroyLoading(const std::string& dirPath) {
    return "📄 Loading configuration from: " + dirPath + "/deploy.yaml\n✅ Configuration loaded successfully: web\n" +
           "🔐 Using Bearer token authentication\n🔍 Analyzing current state and generating destroy plan...\n";
}

// Names the site but neither its organization nor its region, so two targets with the same site
// name would give the same line.
std::string instDeleteLine(const Target& t) {
    return "Instance '" + kInstance + "' on '" + t.cloudlet + "': DELETE - Instance will be destroyed\n";
}

// The plan block: one line per site, then the app's.
std::string destroyPlan(bool dryRun, const std::string& lines, int total) {
    // The total is not worked out from the lines; the caller has to keep them in step. An instance
    // that is left alone has a line but does not count.
    return "\n📋 Destroy Plan:\n" + kRule50 + "Destroy plan for 'web' (created: <C>, dry-run: " + (dryRun ? "true" : "false") +
           ")\n" + kDash50 + lines + kDash50 + "Total actions: " + std::to_string(total) + "\n\n" + kRule50;
}

// Fits a deployment in a single region: one line per site and one for the app, so two sites give a
// total of 3. With several regions there is an app line for each, which this does not build.
std::string wholePlan(bool dryRun, const std::vector<Target>& targets) {
    std::string lines;
    for (const auto& t : targets) lines += instDeleteLine(t);
    return destroyPlan(dryRun, lines + "Application 'web': DELETE - Application will be destroyed\n",
                       static_cast<int>(targets.size()) + 1);
}

// Lists the sites in the order of the targets, whatever order the deletions finished in, and the
// app last.
std::string destroyReport(const std::vector<Target>& targets) {
    std::string out = "\n✅ Destroy completed successfully in <D>\n\nCompleted actions:\n";
    for (const auto& t : targets) out += "   ✅ DELETE " + kInstance + " on " + t.cloudlet + "\n";
    return out + "   ✅ DELETE web\n";
}

// One site's part of the log: the harness's lines for the platform call, then the command's own
// message once the deletion has succeeded. A test with a failed attempt puts its lines in front of
// these.
Lines instanceGone(const Target& t) {
    return instanceDeleted(t) + ds({"Successfully deleted instance: " + kInstance + " on " + t.cloudletOrg + ":" + t.cloudlet});
}

Lines appGone() { return appDeleted() + ds({"Successfully deleted application: acme/web version 1.0.0 in EU"}); }

// The file names four sites but its app runs on three. The fourth has an instance with the very
// same name that belongs to the app api, so a deletion that went by the instance name alone would
// remove a stranger's instance.
TEST_F(Destroy, ADeployedFileIsRemovedInstancesFirstAndNothingElseIsTouched) {
    Deployment d = deploymentOn(sites(4));
    writeDeployment(d);
    Deployment present = deploymentOn({d.targets[0], d.targets[1], d.targets[2]});
    deployed(present);
    otherApp(d, d.targets[3]);
    auto r = destroy({"--auto-approve"});
    // Five lines but four actions: three instances and the app. The instance on site-4 is shown
    // with the reason it stays and is not counted.
    EXPECT_EQ(r.out, destroyLoading(dir.path) +
                         destroyPlan(false,
                                     instDeleteLine(d.targets[0]) + instDeleteLine(d.targets[1]) + instDeleteLine(d.targets[2]) +
                                         "Instance '" + kInstance +
                                         "' on 'site-4': NONE - Instance runs api 1.0.0, not this file's app: left alone\n"
                                         "Application 'web': DELETE - Application will be destroyed\n",
                                     4) +
                         "\nThis will perform 4 actions.\n\n🚀 Starting destroy...\n" + destroyReport(present.targets));
    // Planning queries all four sites, since only the answer tells whose instance is there; the
    // deletions then cover three.
    Expected e = planningCalls(d.targets);
    // The three deletions run side by side, so their lines form one parallel group. The app's
    // lines follow with then, as it may only go once the last instance is gone.
    e.then(ds({"Starting destroy for: web", "Deleting 3 instances"}))
        .parallel(instanceGone(d.targets[0]) + instanceGone(d.targets[1]) + instanceGone(d.targets[2]))
        .then(appGone())
        .then(ds({"Destroy completed successfully in <D>"}));
    expectLines(r.err, e);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(records(), (Lines{"app EU acme/api 1.0.0", instRecord(d.targets[3])}));
}

TEST_F(Destroy, AnEmptyPlatformHasNothingToDestroy) {
    Deployment d = deploymentOn(sites(2));
    writeDeployment(d);
    // Neither --auto-approve nor an answer is given, and the run still ends with 0: with nothing
    // to delete it never gets to the prompt, where closed input would be an error.
    auto r = destroy({});
    EXPECT_EQ(r.out, destroyLoading(dir.path) + "\nNothing to destroy.\n");
    expectLines(r.err, planningCalls(d.targets));
    EXPECT_EQ(r.status, 0);
    // One query for the app and one for each of the two sites, and no deletion.
    EXPECT_EQ(operations(), (Lines{"ShowApp", "ShowAppInst", "ShowAppInst"}));
}

TEST_F(Destroy, ADryRunANoAndNoAnswerAtThePromptDeleteNothing) {
    Deployment d = deploymentOn(sites(2));
    writeDeployment(d);
    deployed(d);
    const Lines before = records();
    // Two instances and the app make the 3 actions. The text ends right behind the question,
    // because the answer is typed input and not part of the output.
    const std::string asked = wholePlan(false, d.targets) + "\nThis will perform 3 actions.\nDo you want to proceed? (yes/no): ";
    struct Case {
        std::vector<std::string> flags;
        std::string answer;  // empty: standard input closed at once
        std::string closing;
        int status;
    } cases[] = {
        {{"--dry-run"}, "", wholePlan(true, d.targets) + kDryRunDone, 0},
        {{}, "no\n", asked + "Destroy cancelled.\n", 0},
        {{}, "Yes\n", asked + "Destroy cancelled.\n", 0},
        // Nobody answered: a job without --auto-approve fails rather than passing having removed nothing.
        {{}, "", asked + "\n", 1},
    };
    // The platform is seeded once and not reset between cases. No case may change anything, so one
    // that deleted something would also spoil the plan of those after it.
    for (const auto& c : cases) {
        SCOPED_TRACE("answer '" + c.answer + "'");
        auto r = destroy(c.flags, c.answer);
        EXPECT_EQ(r.out, destroyLoading(dir.path) + c.closing);
        EXPECT_EQ(r.status, c.status);
        // Only the end of the log is compared here, as the planning queries come before it. The
        // line break in front makes sure that the error is a line of its own.
        if (c.status != 0) {
            EXPECT_TRUE(r.err.ends_with("\nError: cannot ask for confirmation: standard input is closed (use --auto-approve)\n"))
                << r.err;
        }
    }
    EXPECT_EQ(records(), before);
    // Equal records alone could hide a deletion that was sent and refused, so the calls are
    // counted too.
    EXPECT_EQ(count("DeleteAppInst") + count("DeleteApp"), 0u);
}

TEST_F(Destroy, SitesInTwoRegionsRemoveTheAppInEach) {
    Deployment d = deploymentOn({{"site-1"}, {"site-2", "small", "US"}});
    writeDeployment(d);
    seedApp(d);
    // seedApp covers one region only, so the US copy of the app is created by a direct call with
    // the same record under another region.
    ASSERT_EQ(emu->platformCall("CreateApp", R"({"region":"US","app":)" + createAppRecord(d) + "}", kToken), 200);
    for (const auto& t : d.targets) seedInstance(t);
    // Four actions: two instances and an app in each of two regions. The app's lines name their
    // region here, unlike those of a deployment in one region, which is why the usual plan and
    // report helpers do not fit.
    auto r = destroy({"--auto-approve"});
    // clang-format off
    EXPECT_EQ(r.out, destroyLoading(dir.path) +
                         destroyPlan(false,
                                     instDeleteLine(d.targets[0]) + instDeleteLine(d.targets[1]) +
                                         "Application 'web' in 'EU': DELETE - Application will be destroyed\n"
                                         "Application 'web' in 'US': DELETE - Application will be destroyed\n",
                                     4) +
                         "\nThis will perform 4 actions.\n\n🚀 Starting destroy...\n"
                         "\n✅ Destroy completed successfully in <D>\n\nCompleted actions:\n"
                         "   ✅ DELETE " + kInstance + " on site-1\n   ✅ DELETE " + kInstance + " on site-2\n"
                         "   ✅ DELETE web in EU\n   ✅ DELETE web in US\n");
    // clang-format on
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(records(), Lines{});
}

TEST_F(Destroy, ADeletionWhoseAnswerWasLostCountsAsDone) {
    Deployment d = deploymentOn(sites(2));
    writeDeployment(d);
    deployed(d);
    // Performed, then answered 502: the repeat finds nothing there, which is what was asked for.
    emu->injectFault(R"({"op":"DeleteAppInst","after":502,"match":"site-1"})");
    // Here the connection is dropped after the app has been deleted, so the command gets no status
    // at all, where the fault on site-1 still gives it a 502.
    emu->injectFault(R"({"op":"DeleteApp","after":"reset"})");
    auto r = destroy({"--auto-approve"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with(destroyReport(d.targets))) << r.out;
    EXPECT_EQ(records(), Lines{});
    // Two sites and one repeat for site-1 make 3, and the app's deletion and its repeat make 2.
    // The counts show that the lost answers led to a second call and were not simply taken as
    // success.
    EXPECT_EQ(count("DeleteAppInst"), 3u);
    EXPECT_EQ(count("DeleteApp"), 2u);
}

TEST_F(Destroy, ADeletionFailingOnceIsRepeated) {
    Deployment d = deploymentOn(sites(2));
    writeDeployment(d);
    deployed(d);
    // Without "after" the call is refused and not carried out, so site-2 keeps its instance until
    // the repeat. The match leaves site-1 out of it.
    emu->injectFault(R"({"op":"DeleteAppInst","status":400,"match":"site-2","body":)" + quoted(kNoCapacity) + "}");
    auto r = destroy({"--auto-approve"});
    EXPECT_TRUE(r.out.ends_with(destroyReport(d.targets))) << r.out;
    const std::string attemptError = "failed to delete instance: " + apiError("DeleteAppInstance", kNoCapacity);
    Expected e = planningCalls(d.targets);
    // The refused call, the message and the announced repeat belong to site-2 and stand before its
    // successful deletion. They share the parallel group with site-1, whose deletion does not wait
    // for the delay.
    e.then(ds({"Starting destroy for: web", "Deleting 2 instances"}))
        .parallel(instanceGone(d.targets[0]) + call("DeleteAppInst", deleteInstBody(d.targets[1]), 400) +
                  ds({"Failed to delete instance " + kInstance + ": " + attemptError + " (will retry)",
                      "Retrying delete for instance " + kInstance + " (attempt 1/5)"}) +
                  instanceGone(d.targets[1]))
        .then(appGone())
        .then(ds({"Destroy completed successfully in <D>"}));
    expectLines(r.err, e);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(records(), Lines{});
}

TEST_F(Destroy, ADeletionFailingForGoodIsNamedAndKeepsTheApp) {
    Deployment d = deploymentOn(sites(3));
    writeDeployment(d);
    deployed(d);
    // Six refusals cover the first try and its five repeats, so no attempt for site-2 can succeed.
    // With a count of five the last repeat would get through.
    emu->injectFault(R"({"op":"DeleteAppInst","status":400,"count":6,"match":"site-2","body":)" + quoted(kNoCapacity) + "}");
    auto r = destroy({"--auto-approve"});
    const std::string attemptError = "failed to delete instance: " + apiError("DeleteAppInstance", kNoCapacity);
    // The output stops after the start line: a failed run prints no report, not even for the two
    // sites that were cleared.
    EXPECT_TRUE(r.out.ends_with("\n🚀 Starting destroy...\n")) << r.out;
    Lines err = splitLines(r.err);
    ASSERT_GE(err.size(), 2u);
    // The last line names what may be left, so the error itself is the one before it.
    EXPECT_EQ(err[err.size() - 2], "Error: destroy failed: failed to delete instance " + kInstance +
                                       " on site-2: failed after 6 attempts: " + attemptError);
    EXPECT_EQ(err.back(), "These may be left on the platform: instance " + kInstance +
                              " on op/site-2 (EU), app acme/web version 1.0.0 (EU)");
    EXPECT_EQ(r.status, 1);
    // One call each for the two sites that worked, and six for site-2.
    EXPECT_EQ(count("DeleteAppInst"), 2u + 6u);
    EXPECT_EQ(count("DeleteApp"), 0u) << "the platform would refuse it while an instance remains";
    EXPECT_EQ(records(), (Lines{appRecord(), instRecord(d.targets[1])}));
}

TEST_F(Destroy, ASignalStopsNewDeletionsAndNamesWhatIsLeft) {
    startEmulator({"--latency", "200ms"});
    Deployment d = deploymentOn(sites(12));
    writeDeployment(d);
    deployed(d);
    // Every deletion after the first is held, so that the signal lands while five are in flight.
    emu->injectFault(R"({"op":"DeleteAppInst","delay":"2s","skip":1,"count":1000})");
    // Seeding creates records through the platform too, so the count after the run is compared
    // with this one and not with zero. A command that put deleted instances back, as apply does in
    // its rollback, would raise it.
    const size_t created = count("CreateAppInst") + count("CreateApp");
    bool seen = false;
    auto r = destroy({"--auto-approve"}, {}, signalAfter("DeleteAppInst", seen));
    // Had no deletion been observed, the signal would not have met the situation under test, and
    // the checks below would mean nothing.
    ASSERT_TRUE(seen);
    Lines err = splitLines(r.err);
    ASSERT_GE(err.size(), 2u);
    EXPECT_EQ(err[err.size() - 2], "Error: destroy interrupted");
    const std::string head = "These may be left on the platform: ";
    ASSERT_TRUE(err.back().starts_with(head)) << r.err;
    EXPECT_TRUE(err.back().ends_with("app acme/web version 1.0.0 (EU)")) << err.back();
    // 128 plus 2, the number of SIGINT, as shells report a process ended by that signal.
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(count("DeleteApp"), 0u);
    EXPECT_EQ(count("CreateAppInst") + count("CreateApp"), created) << "nothing is re-created";
    // The first answered, the four held with it, perhaps the one its thread took next.
    EXPECT_LE(count("DeleteAppInst"), 6u) << "no new deletion started after the signal";
    // Every record left is named.
    auto left = records();
    // At most six of the twelve deletions were sent, so at least six instances remain, and the app
    // makes seven.
    EXPECT_GE(left.size(), 7u);
    for (const auto& rec : left) {
        // The app was already checked as the end of the line above.
        if (rec == appRecord()) continue;
        // Cuts the site out of the record: from "... op/site-3 small" it takes what lies between
        // the blank before op/ and the last blank, "op/site-3". The blank and region that follow
        // it in the search text keep site-1 from being found inside site-10.
        std::string site = rec.substr(rec.find(" op/") + 1, rec.rfind(' ') - rec.find(" op/") - 1);
        EXPECT_NE(err.back().find("instance " + kInstance + " on " + site + " (EU)"), std::string::npos) << site;
    }
}

// Whether the process has a SIGINT pending, not yet taken by its signal waiter.
bool sigintPending(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);) {
        // Linux lists signals pending for the whole process under ShdPnd and those for a single
        // thread under SigPnd; a signal sent with kill is of the first kind. Both names are 7
        // characters long with the colon, where the search for the value starts.
        if (!line.starts_with("ShdPnd:") && !line.starts_with("SigPnd:")) continue;
        // The value is a hexadecimal mask in which signal n has bit n - 1. SIGINT is 2, so a mask
        // ending in 2 has it pending: 0x2 & (1 << 1) is not zero.
        if (std::stoull(line.substr(line.find_first_not_of(" \t", 7)), nullptr, 16) & (1ull << (SIGINT - 1))) return true;
    }
    // Also the answer when the file cannot be opened, for instance because the process has already
    // ended, so the waiting loop does not hang on it.
    return false;
}

TEST_F(Destroy, ASecondSignalEndsTheRunAtOnceNamingWhatMayBeLeft) {
    startEmulator({"--latency", "200ms"});
    Deployment d = deploymentOn(sites(6));
    writeDeployment(d);
    deployed(d);
    // The first deletion is answered normally and the later ones are held for 5 s, long enough for
    // both signals to arrive while they are open.
    emu->injectFault(R"({"op":"DeleteAppInst","delay":"5s","skip":1,"count":1000})");
    bool seen = false, taken = false;
    auto r = destroy({"--auto-approve"}, {}, [&](pid_t pid) {
        seen = waitFor("DeleteAppInst");
        // Sent even when no deletion was seen, so that the command comes to an end either way; the
        // check of seen follows after the run.
        kill(pid, SIGINT);
        // The second only once the first was taken, so that the two are not merged into one.
        for (auto until = std::chrono::steady_clock::now() + 30s; !taken && std::chrono::steady_clock::now() < until;) {
            taken = !sigintPending(pid);
            if (!taken) std::this_thread::sleep_for(5ms);
        }
        kill(pid, SIGINT);
    });
    ASSERT_TRUE(seen && taken);
    // The second signal prints two closing lines: what may be left, then the calls still open. The
    // last one is checked first and removed, so that back() then gives the other.
    Lines err = splitLines(r.err);
    ASSERT_GE(err.size(), 2u);
    EXPECT_TRUE(err.back().starts_with("In flight, outcome unknown: delete instance " + kInstance + " on op/site-"))
        << err.back();
    err.pop_back();
    const std::string head = "Interrupted again: these may be left on the platform: ";
    EXPECT_TRUE(err.back().starts_with(head)) << r.err;
    EXPECT_TRUE(err.back().ends_with(", app acme/web version 1.0.0 (EU)")) << err.back();
    EXPECT_EQ(r.status, 130);
    const auto done = std::count_if(err.begin(), err.end(), [](const std::string& l) {
        return l.find("[Destroy] Successfully deleted instance") != std::string::npos;
    });
    // Only the deletion that was not held can have reported success. A run that waited for the
    // others would log more of these lines.
    EXPECT_LE(done, 1) << "the held deletions were not waited for";
}

// A deletion never answered holds the run only for the grace after the signal, then is cut; its
// outcome unknown, it is named among what may be left, and the app is kept.
TEST_F(Destroy, ADeletionNeverAnsweredIsCutAfterTheGrace) {
    Deployment d = deploymentOn(sites(1));
    writeDeployment(d);
    deployed(d);
    // The deletion is carried out but its answer never comes, so the command cannot know that the
    // instance is gone.
    emu->injectFault(R"({"op":"DeleteAppInst","after":"hang"})");
    bool seen = false;
    auto r = destroy({"--auto-approve"}, {}, signalAfter("DeleteAppInst", seen));
    ASSERT_TRUE(seen);
    Lines err = splitLines(r.err);
    ASSERT_GE(err.size(), 2u);
    // Looked up anywhere in the log, since its position is not fixed, while the two closing lines
    // are checked by their place at the end.
    EXPECT_NE(std::find(err.begin(), err.end(),
                        "Cut 1 operations still in flight 5s after the interrupt: delete instance " + kInstance +
                            " on op/site-1 (EU)"),
              err.end())
        << r.err;
    EXPECT_EQ(err[err.size() - 2], "Error: destroy interrupted");
    // The instance is named although it no longer exists: with the outcome unknown, the list says
    // what may be left, not what is. The app is truly still there, as the records show.
    EXPECT_EQ(err.back(), "These may be left on the platform: instance " + kInstance +
                              " on op/site-1 (EU), app acme/web version 1.0.0 (EU)");
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(count("DeleteApp"), 0u);
    EXPECT_EQ(records(), Lines{appRecord()}) << "the hung deletion was carried out";
}

TEST_F(Destroy, TheTimeLimitBoundsTheRun) {
    Deployment d = deploymentOn(sites(1));
    writeDeployment(d);
    deployed(d);
    // The held answer takes 5 s and the limit is 1 s, so the time runs out while the deletion is
    // open.
    emu->injectFault(R"({"op":"DeleteAppInst","delay":"5s"})");
    auto r = destroy({"--auto-approve", "--timeout", "1s"});
    Lines err = splitLines(r.err);
    ASSERT_GE(err.size(), 2u);
    EXPECT_EQ(err[err.size() - 2], "Error: destroy timed out after 1s");
    EXPECT_EQ(err.back(), "These may be left on the platform: instance " + kInstance +
                              " on op/site-1 (EU), app acme/web version 1.0.0 (EU)");
    // Running out of time counts as a failure with status 1, not as an interrupt with 130, though
    // both name what may be left in the same way.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count("DeleteApp"), 0u);

    // As apply reports its own, before anything is loaded.
    auto bad = destroy({"--timeout", "soon"});
    // Not even the loading line is printed, so the value was refused before the file was opened.
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "Error: invalid argument \"soon\" for \"--timeout\" flag: invalid duration \"soon\" (e.g. 90s, 5m, 1h30m)\n");
    EXPECT_EQ(bad.status, 1);
}

}  // namespace
}  // namespace orvane::e2e
