// orvane apply --wait against an emulator whose instances take a while to be ready, or never
// are; and creates whose answer is lost after the emulator carried them out.

#include <signal.h>

#include <algorithm>
#include <thread>

#include "tests/apply/harness.hpp"

namespace orvane::e2e {
namespace {

using ApplyWait = ApplyTest;
using ApplyLostAnswer = ApplyTest;

size_t countOf(const Lines& lines, const std::string& part) {
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// A fault hitting only the creation on this cloudlet.
std::string onSite(const std::string& cloudlet, const std::string& kind) {
    return R"({"op":"CreateAppInst",)" + kind + R"(,"match":)" + quoted("\"name\":\"" + cloudlet + "\"") + "}";
}

TEST_F(ApplyWait, WaitsUntilEveryCreatedInstanceIsReady) {
    startEmulator({"--ready-after", "2s"});
    Deployment d = deploymentOn(sites(2));
    writeDeployment(d);
    auto r = apply({"--auto-approve", "--wait"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The estimate holds the time-out: 3m0s for the actions and 5m0s of waiting.
    EXPECT_NE(r.out.find("Total actions: 3, Estimated duration: 8m0s"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with(startLines(3, "8m0s", false) + report({"CREATE web", "CREATE " + kInstance, "CREATE " + kInstance})))
        << r.out;
    const Lines err = splitLines(r.err);
    EXPECT_EQ(countOf(err, "[RecreateStrategy] Phase 5: Waiting up to 5m0s for 2 instances to be ready"), 1u) << r.err;
    EXPECT_EQ(countOf(err, "[RecreateStrategy] Instance " + kInstance + " on op:site-1 is ready ("), 1u) << r.err;
    EXPECT_EQ(countOf(err, "[RecreateStrategy] Instance " + kInstance + " on op:site-2 is ready ("), 1u) << r.err;
    EXPECT_EQ(countOf(err, "[RecreateStrategy] Phase 5 complete: 2 instances ready"), 1u) << r.err;
    // It did wait: each instance was asked more than once after its creation.
    const Lines ops = operations();
    EXPECT_GT(std::count(ops.begin(), ops.end(), "ShowAppInst"), 2 + 2) << joinLines(ops);
    EXPECT_EQ(records(), (Lines{appRecord(), instRecord(d.targets[0]), instRecord(d.targets[1])}));
}

// An instance that fails, or is never ready within the time-out, fails the deployment, which
// rolls back what the run created.
TEST_F(ApplyWait, AnUnhealthyInstanceFailsTheDeploymentAndIsRolledBack) {
    struct Case {
        const char* name;
        std::vector<std::string> emulatorArgs;
        std::string fault;  // empty: none
        std::vector<std::string> flags;
        std::string error;
    };
    const std::string inst2 = kInstance + " on op:site-2 (EU)";
    // clang-format off
    const std::vector<Case> cases = {
        {"CreateError", {}, onSite("site-2", R"("state":"CreateError")"), {"--wait"},
         "Error: deployment failed: health check failed: instance " + inst2 + " reports state CreateError"},
        {"never ready", {"--ready-after", "60m"}, "", {"--wait", "--timeout", "3s"},
         "Error: deployment failed: health check failed: 2 instances not ready after 3s: " + kInstance +
             " on op:site-1 (EU): state Creating; " + inst2 + ": state Creating"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startEmulator(c.emulatorArgs);
        Deployment d = deploymentOn(sites(2));
        writeDeployment(d);
        if (!c.fault.empty()) emu->injectFault(c.fault);
        std::vector<std::string> flags{"--auto-approve"};
        flags.insert(flags.end(), c.flags.begin(), c.flags.end());
        auto r = apply(flags);
        EXPECT_EQ(r.status, 1);
        const Lines err = splitLines(r.err);
        EXPECT_EQ(err.back(), c.error) << r.err;
        EXPECT_EQ(countOf(err, "[ResourceManager] Rollback completed successfully"), 1u) << r.err;
        EXPECT_EQ(records(), Lines{});
    }
}

// Ctrl-C while waiting ends the wait at once, and the run rolls back as for any interrupt.
TEST_F(ApplyWait, AnInterruptDuringTheWaitRollsBack) {
    startEmulator({"--ready-after", "60m"});
    Deployment d = deploymentOn(sites(2));
    writeDeployment(d);
    auto waiting = [&] {
        const Lines ops = operations();
        return std::count(ops.begin(), ops.end(), "ShowAppInst") > 2;  // past the planner's two
    };
    auto r = apply({"--auto-approve", "--wait"}, {}, [&](pid_t pid) {
        for (int i = 0; i < 3000 && !waiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(pid, SIGINT);
    });
    EXPECT_EQ(r.status, 130) << r.err;
    const Lines err = splitLines(r.err);
    EXPECT_EQ(countOf(err, "Error: deployment interrupted"), 1u) << r.err;
    EXPECT_EQ(countOf(err, "Successfully rolled back: "), 3u) << r.err;
    EXPECT_EQ(records(), Lines{});
}

TEST_F(ApplyWait, ABadTimeOutIsRefusedBeforeAnythingIsSent) {
    Deployment d = deploymentOn(sites(1));
    writeDeployment(d);
    auto r = apply({"--wait", "--timeout", "soon"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: invalid argument \"soon\" for \"--timeout\" flag: ")) << r.err;
    EXPECT_EQ(operations(), Lines{});
}

// The emulator carries out a create and then loses its answer (a 502, or the connection closed
// unanswered); the transport repeats it and is told 409. The run finds its own record, counts it
// as created and, when a later instance fails its health check, removes it in the rollback.
TEST_F(ApplyLostAnswer, ARecordCreatedBehindALostAnswerIsFoundAndRolledBack) {
    struct Case {
        const char* name;
        std::string lost;   // the fault that loses the answer
        std::string found;  // the line that says the record was found
    };
    const std::string appFound = "[RecreateStrategy] Application acme/web version 1.0.0 exists as this run sent it";
    const std::string instFound = "[RecreateStrategy] Instance " + kInstance + " on op:site-1 exists as this run sent it";
    const std::vector<Case> cases = {
        {"app, 502", R"({"op":"CreateApp","after":502})", appFound},
        {"app, reset", R"({"op":"CreateApp","after":"reset"})", appFound},
        {"instance, 502", onSite("site-1", R"("after":502)"), instFound},
        {"instance, reset", onSite("site-1", R"("after":"reset")"), instFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emu->reset();
        Deployment d = deploymentOn(sites(2));
        writeDeployment(d);
        emu->injectFault(c.lost);
        emu->injectFault(onSite("site-2", R"("state":"CreateError")"));
        auto r = apply({"--auto-approve", "--wait"});
        EXPECT_EQ(r.status, 1);
        const Lines err = splitLines(r.err);
        EXPECT_EQ(countOf(err, c.found), 1u) << r.err;
        EXPECT_EQ(countOf(err, "(will retry)"), 0u) << "no 409 repeated\n"
                                                    << r.err;
        EXPECT_EQ(countOf(err, "Successfully rolled back: "), 3u) << r.err;
        EXPECT_EQ(records(), Lines{}) << r.err;
    }
}

// Two runs of one file at once: the platform takes one creation, the other run is told 409 with
// no lost answer before it and fails at once, without a minute of repeats.
TEST_F(ApplyLostAnswer, TwoRunsOfOneFileAtOnceEndInOneSuccessAndOneClearFailure) {
    emu->setLatency("300ms");
    Deployment d = deploymentOn(sites(2));
    writeDeployment(d);
    Ran second;
    Ran first = apply({"--auto-approve"}, {}, [&](pid_t) { second = apply({"--auto-approve"}); });
    const Ran& failed = first.status == 0 ? second : first;
    EXPECT_EQ(first.status + second.status, 1) << first.err << "\n----\n"
                                               << second.err;
    const Lines err = splitLines(failed.err);
    EXPECT_TRUE(err.back().starts_with("Error: deployment failed: failed to create ")) << failed.err;
    EXPECT_NE(err.back().find("already exists and was not created by this run"), std::string::npos) << failed.err;
    EXPECT_EQ(countOf(splitLines(first.err + second.err), "(will retry)"), 0u);
    EXPECT_EQ(records(), (Lines{appRecord(), instRecord(d.targets[0]), instRecord(d.targets[1])}));
}

}  // namespace
}  // namespace orvane::e2e
