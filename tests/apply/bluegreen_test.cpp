// orvane apply with deploymentStrategy blue-green, end to end: version 1.0.0 runs on three
// sites and the file asks for 1.1.0. The new version comes up beside the old one, which goes
// only once every new instance is ready; whatever call fails, and wherever the run is
// interrupted, the platform ends holding exactly one of the two versions.

#include <signal.h>

#include <algorithm>
#include <thread>

#include "tests/apply/harness.hpp"

namespace orvane::e2e {
namespace {

using namespace std::chrono_literals;

class ApplyBlueGreen : public ApplyTest {
public:
    static constexpr int kSites = 3;

    // Version 1.0.0 on the sites, as an earlier release left it; `before` is its records.
    void deployOld() {
        Deployment old = deploymentOn(sites(kSites));
        seedApp(old);
        for (const auto& t : old.targets) seedInstance(t);
        before = emu->records();
    }

    // The file for `version` under blue-green.
    void writeRelease(const std::string& version = "1.1.0") {
        Deployment d = deploymentOn(sites(kSites));
        d.strategy = "blue-green";
        std::string y = d.yaml();
        const std::string from = "appVersion: \"1.0.0\"";
        y.replace(y.find(from), from.size(), "appVersion: \"" + version + "\"");
        dir.write("web.yaml", kManifest);
        dir.write("deploy.yaml", y);
    }

    static Lines version(const std::string& v) {
        Lines out{"app EU acme/web " + v};
        for (int i = 1; i <= kSites; ++i)
            out.push_back("appinst EU web-" + v + "-instance op/site-" + std::to_string(i) + " small");
        return out;
    }

    // Whether the platform holds exactly one whole version, and which: "1.0.0" only when its
    // records are those of before the run, field for field.
    std::string heldVersion() {
        const Lines held = records();
        if (held == version("1.0.0")) return emu->records() == before ? "1.0.0" : "1.0.0, changed";
        if (held == version("1.1.0")) return "1.1.0";
        return "a mix: " + joinLines(held);
    }

    // apply, interrupted while its call `pass` + 1 of op is served: that call alone is held for
    // 3 s, and the signal goes once a call has stayed in flight for a while, which no other does.
    Ran applyInterruptedAt(const std::string& op, int pass) {
        emu->injectFault(R"({"op":")" + op + R"(","delay":"3s","skip":)" + std::to_string(pass) + R"(,"count":1})");
        bool seen = false;
        auto r = apply({"--auto-approve"}, {}, [&](pid_t pid) {
            for (auto until = std::chrono::steady_clock::now() + 30s; !seen && std::chrono::steady_clock::now() < until;) {
                std::this_thread::sleep_for(20ms);
                if (emu->inFlight().current == 0) continue;
                std::this_thread::sleep_for(300ms);
                seen = emu->inFlight().current > 0;
            }
            kill(pid, SIGINT);
        });
        EXPECT_TRUE(seen);
        return r;
    }

    std::string before;
};

// Every site kept a ready instance throughout: the fewest seen on each, any version, is one.
void expectNoSiteWentDark(const std::string& availability) {
    auto list = emulator::parseJson(availability);
    ASSERT_TRUE(list) << availability;
    const auto& sites = std::get<emulator::Json::Array>(list->v);
    ASSERT_EQ(sites.size(), static_cast<size_t>(ApplyBlueGreen::kSites)) << availability;
    for (const auto& s : sites) {
        EXPECT_GE(std::get<std::int64_t>(s.find("minReady")->v), 1) << availability;
        EXPECT_EQ(std::get<std::int64_t>(s.find("ready")->v), 1) << availability;
    }
}

TEST_F(ApplyBlueGreen, AReleaseReplacesTheOldVersionWithoutASiteGoingDark) {
    deployOld();
    emu->setReadyAfter("1s");
    writeRelease();

    auto plan = apply({"--dry-run", "--output", "json"});
    ASSERT_EQ(plan.status, 0) << plan.err;
    auto doc = emulator::parseJson(plan.out);
    ASSERT_TRUE(doc) << plan.out;
    const auto* superseded = doc->find("plan")->find("superseded");
    ASSERT_TRUE(superseded) << plan.out;
    const auto& old = std::get<emulator::Json::Array>(superseded->v);
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].find("app")->find("version")->string(), "1.0.0");
    EXPECT_EQ(old[0].find("app")->find("reason")->string(), "superseded by 1.1.0");
    EXPECT_EQ(std::get<emulator::Json::Array>(old[0].find("instances")->v).size(), static_cast<size_t>(kSites));
    EXPECT_EQ(std::get<std::int64_t>(doc->find("plan")->find("total_actions")->v), 8);

    auto r = apply({"--auto-approve"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Instance 'web-1.0.0-instance' on 'site-2': DELETE - superseded by 1.1.0\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Application 'web' version '1.0.0': DELETE - superseded by 1.1.0\n"), std::string::npos) << r.out;
    EXPECT_EQ(heldVersion(), "1.1.0");
    expectNoSiteWentDark(emu->availability());
    // The old version went only after the new one answered Ready on every site.
    const Lines ops = operations();
    const auto firstDelete = std::find(ops.begin(), ops.end(), "DeleteAppInst");
    const auto lastCreate = std::find(ops.rbegin(), ops.rend(), "CreateAppInst").base();
    EXPECT_GE(std::count(lastCreate, firstDelete, "ShowAppInst"), 2 * kSites) << joinLines(ops);
    EXPECT_NE(r.err.find("[BlueGreenStrategy] Phase 3 complete: 3 instances ready"), std::string::npos) << r.err;
}

// A fault at each of the release's platform calls in turn. Those that fail at once end before
// the old version is touched: the new one goes and the old one stays as it was; a call whose
// answer is lost was carried out and is found, so the release completes.
TEST_F(ApplyBlueGreen, AFaultAtEachCallLeavesOneWholeVersion) {
    const std::string site2 = R"(,"match":"\"name\":\"site-2\"")";
    const struct {
        const char* name;
        std::string fault;
        const char* held;
        int status;
    } cases[] = {
        {"the new app already exists, made by another run", R"({"op":"CreateApp","status":409})", "1.0.0", 1},
        {"the new app's answer lost", R"({"op":"CreateApp","after":502})", "1.1.0", 0},
        {"a new instance refused", R"({"op":"CreateAppInst","status":409)" + site2 + "}", "1.0.0", 1},
        {"a new instance never ready", R"({"op":"CreateAppInst","state":"CreateError")" + site2 + "}", "1.0.0", 1},
        {"a new instance's answer lost", R"({"op":"CreateAppInst","after":502)" + site2 + "}", "1.1.0", 0},
        {"an old instance's deletion cut off", R"({"op":"DeleteAppInst","after":"reset")" + site2 + "}", "1.1.0", 0},
        {"the old app's deletion answer lost", R"({"op":"DeleteApp","after":502})", "1.1.0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emu->reset();
        deployOld();
        writeRelease();
        emu->injectFault(c.fault);
        auto r = apply({"--auto-approve"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(heldVersion(), c.held);
        EXPECT_EQ(r.err.find("(will retry)"), std::string::npos) << "no 10 s repeat: " << r.err;
    }
}

// An interrupt at each kind of call: before the old version is touched the new one goes; after,
// the old one comes back as it was.
TEST_F(ApplyBlueGreen, AnInterruptAtEachCallLeavesTheOldVersion) {
    const struct {
        const char* name;
        const char* op;
        int pass;
        std::string fault;  // beside the hold
        const char* phase;  // the last phase the run started
    } cases[] = {
        {"creating the new app", "CreateApp", 0, "", "Phase 1"},
        {"creating the second new instance", "CreateAppInst", 1, "", "Phase 2"},
        // Planning asks for each site's new and old instance; the wait's first query is held.
        {"waiting for the new instances", "ShowAppInst", 2 * kSites, R"({"op":"CreateAppInst","state":"Creating"})",
         "Phase 3"},
        {"deleting an old instance", "DeleteAppInst", 1, "", "Phase 4"},
        {"deleting the old app", "DeleteApp", 0, "", "Phase 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emu->reset();
        deployOld();
        writeRelease();
        if (!c.fault.empty()) emu->injectFault(c.fault);
        auto r = applyInterruptedAt(c.op, c.pass);
        EXPECT_EQ(r.status, 130) << r.err;
        EXPECT_NE(r.err.find("Error: deployment interrupted"), std::string::npos) << r.err;
        const std::string next = "Phase " + std::to_string(c.phase[6] - '0' + 1);
        EXPECT_NE(r.err.find("[BlueGreenStrategy] " + std::string(c.phase)), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("[BlueGreenStrategy] " + next), std::string::npos) << r.err;
        EXPECT_EQ(heldVersion(), "1.0.0");
    }
}

// The platform refuses to delete the old app for good (six attempts, ten seconds apart): its
// instances are already gone, so the rollback removes the new version and puts them back.
TEST_F(ApplyBlueGreen, TheOldAppRefusingToGoPutsTheOldVersionBack) {
    deployOld();
    writeRelease();
    emu->injectFault(R"({"op":"DeleteApp","status":400,"count":6,"body":"{\"message\":\"in use\"}"})");
    auto r = apply({"--auto-approve"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Error: deployment failed: failed to delete app web version 1.0.0: failed after 6 attempts"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Restored: instance web-1.0.0-instance on op/site-1 (EU), instance web-1.0.0-instance on "
                         "op/site-2 (EU), instance web-1.0.0-instance on op/site-3 (EU)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(heldVersion(), "1.0.0");
}

// The platform holds one app per version: a changed app under the same version cannot run beside
// its old copy, so planning refuses before anything is asked to change.
TEST_F(ApplyBlueGreen, AChangedAppUnderTheSameVersionIsRefused) {
    Deployment old = deploymentOn(sites(kSites));
    seedApp(old, kOldManifest);
    for (const auto& t : old.targets) seedInstance(t);
    before = emu->records();
    const auto seeded = static_cast<std::ptrdiff_t>(operations().size());
    writeRelease("1.0.0");
    auto r = apply({"--auto-approve"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with("Error: failed to generate deployment plan: the application changed but appVersion did "
                                "not: blue-green needs a new appVersion (or deploymentStrategy: recreate)\n"))
        << r.err;
    EXPECT_EQ(emu->records(), before);
    const Lines ops = operations();
    for (auto it = ops.begin() + seeded; it != ops.end(); ++it) EXPECT_TRUE(it->starts_with("Show")) << *it;
}

}  // namespace
}  // namespace orvane::e2e
