// orvane apply when a phase fails for good: every attempt of an action fails (six, ten seconds
// apart, so each of these runs takes about a minute), the manager rolls back what the run
// created, and the emulator shows what is left.

#include "tests/apply/harness.hpp"

namespace orvane::e2e {
namespace {

// Makes one phase of a deployment fail on all its attempts and checks the full log of the rollback
// that follows. Faults are injected into the emulator before the run, and an Expected is then
// built step by step in the order the run should log: planning, the phases that worked, the
// failing attempts, the rollback and the final error. Lines given to parallel() come from threads
// working at the same time, while those given to then() have a fixed place. The emulator's records
// at the end show what the rollback left.
const std::string kNoCapacity = R"({"message":"no capacity"})";

using ApplyRollback = ApplyTest;

// An instance creation failing on every attempt with attemptError, as its thread logs it.
Lines failingCreation(const Target& t, const std::string& attemptError) {
    return failingAttempts(call("CreateAppInst", createInstBody(t), 400),
                           "Failed to create instance " + kInstance + ": " + attemptError + " (will retry)",
                           "Retrying create for instance " + kInstance);
}

// The count equals the six attempts of an action: with fewer, a later attempt would succeed and no
// rollback would start. Both match and body contain quotation marks of their own, so they pass
// through quoted() to stay valid inside the JSON.
std::string alwaysFails(const std::string& op, const std::string& match) {
    return R"({"op":")" + op + R"(","status":400,"count":6,"match":)" + quoted(match) + R"(,"body":)" + quoted(kNoCapacity) +
           "}";
}

TEST_F(ApplyRollback, AnInstanceFailingInPhase4IsRolledBackLeavingNothingThisRunCreated) {
    Deployment d = deploymentOn(sites(3));
    writeDeployment(d);
    // Only creations naming site-2 match, so the instances on site-1 and site-3 succeed and give
    // the rollback something to delete.
    emu->injectFault(alwaysFails("CreateAppInst", R"("name":"site-2")"));
    auto r = apply({"--auto-approve"});
    const std::string attemptError = "failed to create instance: " + apiError("CreateAppInstance", kNoCapacity);
    // The attempt's error is logged on each try, and the final error wraps the last one with the
    // number of attempts.
    const std::string error = "failed to create instance " + kInstance + ": failed after 6 attempts: " + attemptError;
    // Four actions are the app and three instances; 3m0s is 30 s for the app, 2 minutes for the
    // instances and 30 s on top. The output ends with the start lines, with no report after them.
    EXPECT_EQ(r.out, loading(dir.path) + newAppPlan(false, d.targets) + startLines(4, "3m0s", false));
    Expected e = planningCalls(d.targets);
    newAppCreated(e, d);
    // The three creations run side by side, so their lines may mix. The rollback then goes one
    // step at a time, instances before the app they run on.
    e.then(rs({"Phase 4: Creating new instances"}))
        .parallel(instanceCreated(d.targets[0]) + instanceCreated(d.targets[2]) +
                  failingCreation(d.targets[1], attemptError))
        // The third target's creation ran too: it is recorded, and so rolled back, newest first.
        .then(rs({"Created instance: " + kInstance, "Created instance: " + kInstance}))
        .then(rm({"Deployment failed, attempting rollback...", "Starting rollback for deployment: web"}))
        .then(instanceDeleted(d.targets[2]))
        .then(rm({"Successfully rolled back: " + kInstance}))
        .then(instanceDeleted(d.targets[0]))
        .then(rm({"Successfully rolled back: " + kInstance}))
        .then(appDeleted())
        .then(rm({"Successfully rolled back: web", "Rollback completed successfully"}))
        .then({"Error: deployment failed: " + error});
    expectLines(r.err, e);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(records(), Lines{});
}

TEST_F(ApplyRollback, TheAppFailingInPhase3AfterTheDeletionsHasNothingToRollBack) {
    Deployment d = deploymentOn(sites(1));
    writeDeployment(d);
    // The old app and instance are in place before the fault is set, so the fault can meet only
    // the run's own requests.
    seedApp(d, kOldManifest);
    seedInstance(d.targets[0]);
    emu->injectFault(alwaysFails("CreateApp", ""));
    auto r = apply({}, "y\n");
    const std::string attemptError = "failed to create application: " + apiError("CreateApp", kNoCapacity);
    // Just the end is compared, as the plan comes before it. The two actions are the app's update
    // and its instance's recreation.
    EXPECT_TRUE(r.out.ends_with(startLines(2, "1m45s", true))) << r.out;
    Expected e = planningCalls(d.targets);
    changedAppDeleted(e, d);
    // The run had deleted things but created nothing, so the rollback starts and completes without
    // a single call between its lines. Phase 4 is never reached.
    e.then(failingAttempts(call("CreateApp", createAppBody(d), 400), "Failed to update app: " + attemptError + " (will retry)",
                           "Retrying app update"))
        .then(rm({"Deployment failed, attempting rollback...", "Starting rollback for deployment: web",
                  "Rollback completed successfully"}))
        .then({"Error: deployment failed: failed to create app: failed after 6 attempts: " + attemptError});
    expectLines(r.err, e);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(records(), Lines{}) << "what the strategy deleted stays deleted";
}

TEST_F(ApplyRollback, AFailingRollbackStepIsReportedAndTheRestStillRuns) {
    Deployment d = deploymentOn(sites(2));
    writeDeployment(d);
    emu->injectFault(alwaysFails("CreateAppInst", R"("name":"site-2")"));
    // This fault hits the rollback, not the deployment: a new app is deleted only when it is
    // rolled back. Unlike a creation, that deletion is expected once, with no retries.
    emu->injectFault(R"({"op":"DeleteApp","status":400,"body":)" + quoted(kNoCapacity) + "}");
    auto r = apply({"--auto-approve"});
    const std::string attemptError = "failed to create instance: " + apiError("CreateAppInstance", kNoCapacity);
    Expected e = planningCalls(d.targets);
    newAppCreated(e, d);
    // The failed step gets a log line of its own, while the last line still gives the deployment's
    // error, the reason the rollback began.
    e.then(rs({"Phase 4: Creating new instances"}))
        .parallel(instanceCreated(d.targets[0]) + failingCreation(d.targets[1], attemptError))
        .then(rs({"Created instance: " + kInstance}))
        .then(rm({"Deployment failed, attempting rollback...", "Starting rollback for deployment: web"}))
        .then(instanceDeleted(d.targets[0]))
        .then(rm({"Successfully rolled back: " + kInstance}))
        .call("DeleteApp", deleteAppBody(), 400)
        .log({"[ResourceManager] Rollback failed: rollback encountered 1 errors: [failed to rollback web: " +
              apiError("DeleteApp", kNoCapacity) + "]"})
        .then({"Error: deployment failed: failed to create instance " + kInstance + ": failed after 6 attempts: " + attemptError});
    expectLines(r.err, e);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(records(), Lines{appRecord()}) << "the app whose deletion failed";
}

}  // namespace
}  // namespace orvane::e2e
