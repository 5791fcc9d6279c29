// SIGINT and SIGTERM during orvane apply: before the deployment nothing is changed and the run
// ends at once; during it the run is cancelled and rolled back; a second signal during the
// rollback ends the run at once, naming what may be left.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/apply/harness.hpp"

namespace orvane::e2e {
namespace {

using namespace std::chrono_literals;

class ApplyInterrupt : public ApplyTest {
public:
    // The run was interrupted by SIGINT and rolled back whole: its last two lines say so, and the
    // platform holds nothing.
    void expectRolledBackWhole(const Ran& r) {
        const Lines err = splitLines(r.err);
        ASSERT_GE(err.size(), 2u) << r.err;
        EXPECT_EQ(err[err.size() - 2], "Error: deployment interrupted");
        EXPECT_EQ(err.back(), "Rolled back: nothing this run created is left on the platform");
        EXPECT_EQ(r.status, 130);
        EXPECT_EQ(records(), Lines{});
    }

    // Holds every call of op after the first `pass` for `hold`, so that a signal sent once an
    // earlier call has been answered lands while these are still served, however slow the machine.
    void holdAfter(const std::string& op, int pass, const std::string& hold = "3s") {
        emu->injectFault(R"({"op":")" + op + R"(","delay":")" + hold + R"(","skip":)" + std::to_string(pass) +
                         R"(,"count":1000})");
    }
};

// Waits until done() holds, at most 30 s.
bool waitUntil(const std::function<bool()>& done) {
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

std::string procFile(pid_t pid, const std::string& name) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/" + name);
    std::string line;
    std::getline(f, line);
    return line;
}

// The process's main thread is blocked in read(2) on its standard input.
bool readingStandardInput(pid_t pid) { return procFile(pid, "syscall").starts_with("0 0x0 "); }

// The process has ended: a zombie until the harness reaps it.
bool ended(pid_t pid) {
    std::string stat = procFile(pid, "stat");
    auto end = stat.rfind(") ");
    return end == std::string::npos || stat.compare(end + 2, 1, "Z") == 0;
}

TEST_F(ApplyInterrupt, ASignalWhilePlanningEndsTheRunAndChangesNothing) {
    startEmulator({"--latency", "400ms"});
    Deployment d = deploymentOn(sites(3));
    writeDeployment(d);
    holdAfter("ShowAppInst", 0);
    bool seen = false;
    // Once the app query is answered the instance queries are under way, and held.
    auto r = apply({"--auto-approve"}, {}, signalAfter("ShowApp", seen));
    ASSERT_TRUE(seen);
    EXPECT_EQ(r.out, loading(dir.path));
    Lines err = splitLines(r.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), "Interrupted: nothing was changed on the platform");
    // Before it, only the queries' own lines, as far as they got: the app's in order (a loaded
    // machine may take the signal before the client has logged its answer), then the instances'.
    Expected planning = planningCalls(d.targets);
    const Lines& app = planning.blocks[0].lines;
    const Lines& inst = planning.blocks[1].lines;
    size_t i = 0;
    while (i + 1 < err.size() && i < app.size() && err[i] == app[i]) ++i;
    ASSERT_GT(i, 0u) << r.err;
    for (; i + 1 < err.size(); ++i) EXPECT_NE(std::find(inst.begin(), inst.end(), err[i]), inst.end()) << err[i];
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(records(), Lines{});
}

TEST_F(ApplyInterrupt, ASignalAtThePromptEndsTheRun) {
    Deployment d = deploymentOn(sites(1));
    writeDeployment(d);
    // Standard input is a FIFO held open without a word: the run waits at the prompt.
    std::string fifo = dir.path + "/answer";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" <answer", testing::binDir() + "/orvane", "apply", "-f",
                                  "deploy.yaml"};
    testing::RunOptions opts = testing::cleanOptions(dir.path, tokenEnv());
    opts.env["TZ"] = "UTC";
    opts.cwd = dir.path;
    opts.timeout = 30s;
    bool atPrompt = false, gone = false;
    opts.whileRunning = [&](pid_t pid) {
        int writer = open(fifo.c_str(), O_WRONLY);  // lets the shell's open for reading return
        atPrompt = waitUntil([&] { return readingStandardInput(pid); });
        kill(pid, SIGTERM);
        // Held open until the run has ended: an end of input would answer the prompt.
        gone = waitUntil([&] { return ended(pid); });
        if (writer >= 0) close(writer);
    };
    auto r = testing::run(argv, opts);
    EXPECT_TRUE(atPrompt);
    EXPECT_TRUE(gone);
    EXPECT_TRUE(r.out.ends_with("Do you want to proceed? (yes/no): ")) << r.out;
    EXPECT_TRUE(r.err.ends_with("\nInterrupted: nothing was changed on the platform\n")) << r.err;
    EXPECT_EQ(r.status, 143);
    EXPECT_EQ(records(), Lines{});
}

// Twelve targets with latency: the signal comes while the creations run.
void interruptDeployment(ApplyInterrupt& t, int sig, int status) {
    t.startEmulator({"--latency", "200ms"});
    Deployment d = deploymentOn(sites(12));
    t.writeDeployment(d);
    t.holdAfter("CreateAppInst", 1);
    bool seen = false;
    auto r = t.apply({"--auto-approve"}, {}, t.signalAfter("CreateAppInst", seen, sig));
    ASSERT_TRUE(seen);
    EXPECT_TRUE(r.out.ends_with("\n🚀 Starting deployment...\n")) << r.out;
    Lines err = splitLines(r.err);
    ASSERT_GE(err.size(), 2u);
    EXPECT_EQ(err[err.size() - 2], "Error: deployment interrupted");
    EXPECT_EQ(err.back(), "Rolled back: nothing this run created is left on the platform");
    auto has = [&](const std::string& line) { return std::find(err.begin(), err.end(), line) != err.end(); };
    // Acknowledged at once, with the calls it waits for: the five creations held, perhaps one more.
    const auto ack = std::find_if(err.begin(), err.end(), [](const std::string& l) { return l.starts_with("Interrupt received: "); });
    ASSERT_NE(ack, err.end()) << r.err;
    EXPECT_TRUE(*ack == "Interrupt received: waiting for 4 operations in flight, then rolling back" ||
                *ack == "Interrupt received: waiting for 5 operations in flight, then rolling back")
        << *ack;
    EXPECT_TRUE(has("<T> [ResourceManager] Deployment failed, attempting rollback...")) << r.err;
    EXPECT_TRUE(has("<T> [ResourceManager] Rollback completed successfully")) << r.err;
    EXPECT_TRUE(has("<T> [ResourceManager] Successfully rolled back: web")) << r.err;
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(t.records(), Lines{}) << "nothing this run created is left";
    // The first answered, the four held with it and perhaps the one its thread took next.
    EXPECT_LE(t.count("CreateAppInst"), 6u) << "no new creation started after the signal";
}

TEST_F(ApplyInterrupt, SigintDuringTheDeploymentRollsBackAndEndsWith130) { interruptDeployment(*this, SIGINT, 130); }

TEST_F(ApplyInterrupt, SigtermDuringTheDeploymentRollsBackAndEndsWith143) { interruptDeployment(*this, SIGTERM, 143); }

TEST_F(ApplyInterrupt, AnInterruptedRunWhoseRollbackFailsNamesWhatMayBeLeft) {
    startEmulator({"--latency", "200ms"});
    Deployment d = deploymentOn(sites(12));
    writeDeployment(d);
    emu->injectFault(R"({"op":"DeleteApp","status":400,"count":6})");  // every attempt, repeats included
    holdAfter("CreateAppInst", 1);
    bool seen = false;
    auto r = apply({"--auto-approve"}, {}, signalAfter("CreateAppInst", seen));
    ASSERT_TRUE(seen);
    Lines err = splitLines(r.err);
    ASSERT_GE(err.size(), 2u);
    EXPECT_EQ(err[err.size() - 2], "Error: deployment interrupted");
    EXPECT_EQ(err.back(), "Rollback failed: these may be left on the platform: app acme/web version 1.0.0 (EU)");
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(records(), Lines{appRecord()});
}

TEST_F(ApplyInterrupt, ASecondSignalDuringTheRollbackEndsTheRunAndNamesWhatMayBeLeft) {
    startEmulator({"--latency", "400ms"});
    Deployment d = deploymentOn(sites(12));
    writeDeployment(d);
    holdAfter("CreateAppInst", 1);
    holdAfter("DeleteAppInst", 1);
    bool first = false, second = false;
    auto r = apply({"--auto-approve"}, {}, [&](pid_t pid) {
        first = waitFor("CreateAppInst");
        kill(pid, SIGINT);
        second = waitFor("DeleteAppInst");  // one rollback step done, the next one under way
        kill(pid, SIGINT);
    });
    ASSERT_TRUE(first && second);
    Lines err = splitLines(r.err);
    ASSERT_GE(err.size(), 2u);
    // The rollback's deletion under way is named last: nobody knows whether it was carried out.
    EXPECT_TRUE(err.back().starts_with("In flight, outcome unknown: delete instance " + kInstance + " on op/site-"))
        << err.back();
    err.pop_back();
    const std::string head = "Interrupted again during the rollback: these may be left on the platform: ";
    EXPECT_TRUE(err.back().starts_with(head)) << r.err;
    EXPECT_EQ(r.status, 130);
    // Every record still there is named (the step under way may have finished, so the line may
    // name one that is gone).
    auto left = records();
    EXPECT_NE(std::find(left.begin(), left.end(), appRecord()), left.end()) << "the app goes last";
    std::string named = err.back().substr(std::min(head.size(), err.back().size()));
    for (const auto& rec : left) {
        // clang-format off
        std::string name = rec == appRecord() ? "app acme/web version 1.0.0 (EU)"
                                              : "instance " + kInstance + " on " + rec.substr(rec.find(" op/") + 1,
                                                                                              rec.rfind(' ') - rec.find(" op/") - 1) +
                                                    " (EU)";
        // clang-format on
        EXPECT_NE(named.find(name), std::string::npos) << name << " not in: " << named;
    }
    EXPECT_LT(left.size(), 13u) << "some of the rollback was done";
}

// A create that is carried out and never answered: the first signal gives it the grace, then
// cuts it; the check finds the record as sent, so the rollback removes it with the app.
TEST_F(ApplyInterrupt, ACreateNeverAnsweredIsCutAfterTheGraceFoundAndRolledBack) {
    Deployment d = deploymentOn(sites(1));
    writeDeployment(d);
    emu->injectFault(R"({"op":"CreateAppInst","after":"hang"})");
    bool seen = false;
    auto r = apply({"--auto-approve"}, {}, signalAfter("CreateAppInst", seen));
    ASSERT_TRUE(seen);
    Lines err = splitLines(r.err);
    auto has = [&](const std::string& line) { return std::find(err.begin(), err.end(), line) != err.end(); };
    EXPECT_TRUE(has("Interrupt received: waiting for 1 operations in flight, then rolling back")) << r.err;
    EXPECT_TRUE(has("Cut 1 operations still in flight 5s after the interrupt: create instance " + kInstance +
                    " on op/site-1 (EU)"))
        << r.err;
    EXPECT_TRUE(has("<T> [RecreateStrategy] Instance " + kInstance +
                    " on op:site-1 exists as this run sent it after an answer was lost: created by this run"))
        << r.err;
    EXPECT_TRUE(has("<T> [ResourceManager] Successfully rolled back: " + kInstance)) << r.err;
    expectRolledBackWhole(r);
    EXPECT_EQ(count("CreateAppInst"), 1u) << "the cut create is checked, not sent again";
}

// The same with the check failing too: nobody can tell whether the cut create was carried out,
// so the rollback deletes the instance all the same.
TEST_F(ApplyInterrupt, ACutCreateWhoseCheckFailsIsRolledBackAllTheSame) {
    Deployment d = deploymentOn(sites(1));
    writeDeployment(d);
    emu->injectFault(R"({"op":"CreateAppInst","after":"hang"})");
    bool seen = false;
    auto r = apply({"--auto-approve"}, {}, [&](pid_t pid) {
        seen = waitFor("CreateAppInst");
        emu->injectFault(R"({"op":"ShowAppInst","status":400,"count":100})");
        kill(pid, SIGINT);
    });
    ASSERT_TRUE(seen);
    Lines err = splitLines(r.err);
    auto has = [&](const std::string& line) { return std::find(err.begin(), err.end(), line) != err.end(); };
    EXPECT_TRUE(has("<T> [RecreateStrategy] Instance " + kInstance +
                    " on op:site-1 may have been created by this run: an answer was lost and its check failed"))
        << r.err;
    EXPECT_TRUE(has("<T> [ResourceManager] Successfully rolled back: " + kInstance)) << r.err;
    expectRolledBackWhole(r);
}

// A second signal while a create goes unanswered ends the run at once and names that create.
TEST_F(ApplyInterrupt, ASecondSignalNamesTheCallsInFlight) {
    Deployment d = deploymentOn(sites(1));
    writeDeployment(d);
    emu->injectFault(R"({"op":"CreateAppInst","after":"hang"})");
    bool seen = false;
    auto r = apply({"--auto-approve"}, {}, [&](pid_t pid) {
        seen = waitFor("CreateAppInst");
        // Both pending at once are still taken one by one, the lower first.
        kill(pid, SIGINT);
        kill(pid, SIGTERM);
    });
    ASSERT_TRUE(seen);
    Lines err = splitLines(r.err);
    ASSERT_GE(err.size(), 2u);
    EXPECT_EQ(err[err.size() - 2],
              "Interrupted again before the rollback started: what this run created may be left on the platform");
    EXPECT_EQ(err.back(), "In flight, outcome unknown: create instance " + kInstance + " on op/site-1 (EU)");
    EXPECT_EQ(r.status, 143);
    // What the line names is indeed there: the create was carried out.
    EXPECT_EQ(records(), (Lines{appRecord(), instRecord(d.targets[0])}));
}

}  // namespace
}  // namespace orvane::e2e

namespace orvane::e2e {
namespace {

// An update of an app with three instances (the manifest changed), interrupted while each kind
// of its platform calls is under way or with each of its calls failing in turn: afterwards the
// platform holds exactly the old deployment, record for record, or exactly the new one; never a
// mix, never nothing. Each row is a test of its own, so that the rows run side by side.
struct Moment {
    const char* name = "";
    // Interrupted: the calls of `held` after the first `pass` are held while the signal lands,
    // sent once the emulator has answered `signalAfter` more than `answered` times (the records
    // laid out before the run included).
    std::string held;
    int pass = 0;
    std::string signalAfter;
    size_t answered = 0;
    // Failing, or interrupted while it holds a call: this fault, and the flags the run gets
    // besides --auto-approve.
    std::string fault;
    std::vector<std::string> flags;
    bool endsNew = false;  // the run goes through (a lost answer found as sent); else rolled back
};

class ApplyUpdate : public ApplyInterrupt {
public:
    Deployment d = deploymentOn(sites(3));

    // The old deployment on the platform, and the new file beside it.
    void layOut() {
        emu->reset();
        writeDeployment(d);
        seedApp(d, kOldManifest);
        for (const auto& t : d.targets) seedInstance(t);
    }
};

class ApplyUpdateMoment : public ApplyUpdate, public ::testing::WithParamInterface<Moment> {};

TEST_P(ApplyUpdateMoment, EndsWithTheOldDeploymentOrTheNew) {
    const Moment& row = GetParam();
    startEmulator({"--latency", "100ms"});
    layOut();
    const std::string before = emu->records();
    std::vector<std::string> flags{"--auto-approve"};
    flags.insert(flags.end(), row.flags.begin(), row.flags.end());
    Ran r;
    if (!row.fault.empty()) emu->injectFault(row.fault);
    if (!row.signalAfter.empty()) {
        if (!row.held.empty()) holdAfter(row.held, row.pass, "2s");
        bool seen = false;
        r = apply(flags, {}, signalAfter(row.signalAfter, seen, SIGINT, row.answered));
        ASSERT_TRUE(seen);
        EXPECT_EQ(r.status, 130) << r.err;
        EXPECT_NE(r.err.find("\nError: deployment interrupted\n"), std::string::npos) << r.err;
    } else {
        r = apply(flags);
        EXPECT_EQ(r.status, row.endsNew ? 0 : 1) << r.err;
    }
    const std::string after = emu->records();
    if (!row.endsNew) {
        EXPECT_EQ(after, before) << r.err;
        return;
    }
    // The same records as the update makes when nothing goes wrong.
    layOut();
    ASSERT_EQ(apply({"--auto-approve"}).status, 0);
    EXPECT_EQ(after, emu->records()) << r.err;
}

// The new deployment the rows compare with: the update left to finish makes the same records as
// a first deployment of the new file.
TEST_F(ApplyUpdate, AnUpdateLeftToFinishMakesWhatAFirstDeploymentMakes) {
    startEmulator({"--latency", "100ms"});
    layOut();
    auto r = apply({"--auto-approve"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string updated = emu->records();
    emu->reset();
    ASSERT_EQ(apply({"--auto-approve"}).status, 0);
    EXPECT_EQ(updated, emu->records());
}

void PrintTo(const Moment& m, std::ostream* os) { *os << m.name; }

// "the app's creation" as TheAppsCreation.
std::string momentName(const ::testing::TestParamInfo<Moment>& info) {
    std::string out;
    bool upper = true;
    for (const char* c = info.param.name; *c; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(*c))) {
            upper = upper || *c != '\'';
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
        upper = false;
    }
    return out;
}

Moment interrupted(const char* name, std::string held, int pass, std::string signalAfter, size_t answered) {
    Moment m;
    m.name = name;
    m.held = std::move(held);
    m.pass = pass;
    m.signalAfter = std::move(signalAfter);
    m.answered = answered;
    return m;
}

INSTANTIATE_TEST_SUITE_P(Interrupted, ApplyUpdateMoment,
                         ::testing::Values(interrupted("instance deletions", "DeleteAppInst", 1, "DeleteAppInst", 0),
                                           interrupted("the app's deletion", "DeleteApp", 0, "DeleteAppInst", 2),
                                           interrupted("the app's creation", "CreateApp", 0, "DeleteApp", 0),
                                           interrupted("the first instance creation", "CreateAppInst", 0, "CreateApp", 1),
                                           interrupted("the last instance creations", "CreateAppInst", 1, "CreateAppInst", 3)),
                         momentName);

// A fault for the op's calls whose body names site-2 only.
std::string onSite2(const std::string& op, const std::string& kind) {
    return R"({"op":")" + op + R"(",)" + kind + R"(,"match":"site-2"})";
}

// A call carried out and never answered, interrupted: the grace runs out, the call is cut, and
// the rollback finds out what it did.
Moment hung(const char* name, std::string fault, std::string op, size_t seeded = 0) {
    Moment m;
    m.name = name;
    m.fault = std::move(fault);
    m.signalAfter = std::move(op);
    m.answered = seeded;
    return m;
}

INSTANTIATE_TEST_SUITE_P(
    Cut, ApplyUpdateMoment,
    ::testing::Values(hung("an instance deletion", onSite2("DeleteAppInst", R"("after":"hang")"), "DeleteAppInst"),
                      hung("the app's deletion", R"({"op":"DeleteApp","after":"hang"})", "DeleteApp"),
                      hung("the app's creation", R"({"op":"CreateApp","after":"hang"})", "CreateApp", 1),
                      hung("an instance creation", onSite2("CreateAppInst", R"("after":"hang")"), "CreateAppInst", 3)),
    momentName);

Moment failing(const char* name, std::string fault, bool endsNew = false, std::vector<std::string> flags = {}) {
    Moment m;
    m.name = name;
    m.fault = std::move(fault);
    m.endsNew = endsNew;
    m.flags = std::move(flags);
    return m;
}

// Failures that are final at once where the platform allows it (a 409 that follows no lost
// answer is never repeated); an instance deletion refused for good costs its five repeats.
INSTANTIATE_TEST_SUITE_P(
    Failed, ApplyUpdateMoment,
    ::testing::Values(failing("an instance deletion refused for good", onSite2("DeleteAppInst", R"("status":400,"count":6)")),
                      failing("the app's deletion refused", R"({"op":"DeleteApp","status":400})"),
                      failing("the app's creation in conflict", R"({"op":"CreateApp","status":409})"),
                      failing("the first instance creation in conflict", R"({"op":"CreateAppInst","status":409})"),
                      failing("the last instance creation in conflict", R"({"op":"CreateAppInst","status":409,"skip":2})"),
                      failing("an instance never ready", onSite2("CreateAppInst", R"("state":"CreateError")"), false,
                              {"--wait"}),
                      failing("an instance deletion's answer lost", onSite2("DeleteAppInst", R"("after":"reset")"), true),
                      failing("the app deletion's answer lost", R"({"op":"DeleteApp","after":"reset"})", true),
                      failing("the app creation's answer lost", R"({"op":"CreateApp","after":502})", true),
                      failing("an instance creation's answer lost", onSite2("CreateAppInst", R"("after":"reset")"), true)),
    momentName);

}  // namespace
}  // namespace orvane::e2e
