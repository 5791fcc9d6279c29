// orvane apply with deploymentStrategy rolling, end to end: the sites are taken a batch at a
// time, each batch ready before the next begins, and a failure leaves what was there before.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "tests/apply/harness.hpp"

namespace orvane::e2e {
namespace {

using ApplyRolling = ApplyTest;

// The deployment file under rolling, of this version, with a batch size when one is given.
std::string rollingYaml(Deployment d, int batchSize = 0, const std::string& version = "1.0.0") {
    d.strategy = "rolling";
    std::string y = d.yaml();
    const std::string was = "appVersion: \"1.0.0\"";
    y.replace(y.find(was), was.size(), "appVersion: \"" + version + "\"");
    if (batchSize > 0) y += "  rolling:\n    batchSize: " + std::to_string(batchSize) + "\n";
    return y;
}

// Version 1.1.0's records, as records() lists them.
Lines release110(const std::vector<Target>& targets) {
    Lines out{"app EU acme/web 1.1.0"};
    for (const auto& t : targets) out.push_back("appinst EU web-1.1.0-instance op/" + t.cloudlet + " " + t.flavor);
    return out;
}

// Per cloudlet, the fewest ready instances of the app (any version) since one first was.
std::map<std::string, std::int64_t> fewestReady(const std::string& availability) {
    auto list = emulator::parseJson(availability);
    if (!list) throw std::runtime_error("unreadable availability: " + list.error().text());
    std::map<std::string, std::int64_t> out;
    for (const auto& a : std::get<emulator::Json::Array>(list->v))
        out[a.find("cloudlet")->find("name")->string()] = std::get<std::int64_t>(a.find("minReady")->v);
    return out;
}

// The platform calls received, each with the cloudlet it named: "CreateAppInst site-1",
// "ShowAppInst site-2"; an app call with its version: "CreateApp 1.0.0".
Lines callsBySite(const std::string& requests) {
    auto list = emulator::parseJson(requests);
    if (!list) throw std::runtime_error("unreadable request listing: " + list.error().text());
    Lines out;
    for (const auto& r : std::get<emulator::Json::Array>(list->v)) {
        std::string path = r.find("path")->string();
        std::string op = path.substr(path.rfind('/') + 1);
        auto body = emulator::parseJson(r.find("body")->string());
        if (!body) continue;
        if (const auto* inst = body->find("appinst")) {
            out.push_back(op + " " + inst->find("key")->find("cloudlet_key")->find("name")->string());
        } else if (const auto* app = body->find("app")) {
            const auto* version = app->find("key")->find("version");
            out.push_back(op + " " + (version ? version->string() : std::string("*")));
        }
    }
    return out;
}

// Those that change something.
Lines changes(const Lines& calls) {
    Lines out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [](const std::string& c) { return !c.starts_with("Show"); });
    return out;
}

std::ptrdiff_t indexOf(const Lines& lines, const std::string& line, std::ptrdiff_t from = 0) {
    auto it = std::find(lines.begin() + from, lines.end(), line);
    return it == lines.end() ? -1 : it - lines.begin();
}

// The calls of each batch in any order: each window of `sizes` calls sorted.
Lines batchesSorted(Lines calls, const std::vector<std::size_t>& sizes) {
    std::size_t at = 0;
    for (auto n : sizes) {
        if (at + n > calls.size()) break;
        std::sort(calls.begin() + static_cast<std::ptrdiff_t>(at), calls.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    return calls;
}

// 1.0.0 on three sites becomes 1.1.0: the new app, then a batch at a time the new instances,
// ready before the old ones on their sites go, then the old app. No site that served was ever
// without a ready instance, and only 1.1.0 is left.
TEST_F(ApplyRolling, ANewVersionRollsOutWithoutDowntime) {
    const Deployment d = deploymentOn(sites(3));
    struct Case {
        int batchSize;
        std::vector<std::size_t> batches;  // the calls of each step, in any order within it
        Lines changes;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {1, {1, 1, 1, 1, 1, 1, 1, 1},
         {"CreateApp 1.1.0", "CreateAppInst site-1", "DeleteAppInst site-1", "CreateAppInst site-2",
          "DeleteAppInst site-2", "CreateAppInst site-3", "DeleteAppInst site-3", "DeleteApp 1.0.0"}},
        {2, {1, 2, 2, 1, 1, 1},
         {"CreateApp 1.1.0", "CreateAppInst site-1", "CreateAppInst site-2", "DeleteAppInst site-1",
          "DeleteAppInst site-2", "CreateAppInst site-3", "DeleteAppInst site-3", "DeleteApp 1.0.0"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE("batch size " + std::to_string(c.batchSize));
        emu->reset();
        seedApp(d);
        for (const auto& t : d.targets) seedInstance(t);
        emu->setReadyAfter("300ms");
        const auto seeded = static_cast<std::ptrdiff_t>(callsBySite(emu->requests()).size());
        dir.write("web.yaml", kManifest);
        dir.write("deploy.yaml", rollingYaml(d, c.batchSize, "1.1.0"));

        auto r = apply({"--auto-approve"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Instance '" + kInstance + "' on 'site-2': DELETE - superseded by 1.1.0\n"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("Total actions: 8,"), std::string::npos) << r.out;
        Lines calls = callsBySite(emu->requests());
        calls.erase(calls.begin(), calls.begin() + seeded);
        EXPECT_EQ(batchesSorted(changes(calls), c.batches), c.changes) << joinLines(calls);
        EXPECT_EQ(fewestReady(emu->availability()),
                  (std::map<std::string, std::int64_t>{{"site-1", 1}, {"site-2", 1}, {"site-3", 1}}))
            << emu->availability();
        EXPECT_EQ(records(), release110(d.targets));
    }
}

// A failure in the middle batch: its new instance and the sites done are rolled back, the old
// instances they lost are put back, and exactly 1.0.0 is left, as before the run.
TEST_F(ApplyRolling, AFailedReleaseLeavesTheOldVersion) {
    Deployment d = deploymentOn(sites(3));
    d.targets[1].flavor = "big";
    seedApp(d);
    for (const auto& t : d.targets) seedInstance(t);
    const Lines before = records();
    // The new instance on site-2 never becomes ready.
    emu->injectFault(R"({"op":"CreateAppInst","state":"CreateError","match":)" + quoted("\"name\":\"site-2\"") + "}");
    dir.write("web.yaml", kManifest);
    dir.write("deploy.yaml", rollingYaml(d, 1, "1.1.0"));

    auto r = apply({"--auto-approve"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: deployment failed: health check failed: instance web-1.1.0-instance on op:site-2 (EU) "
                         "reports state CreateError\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Restored: instance " + kInstance + " on op/site-1 (EU)"), std::string::npos) << r.err;
    EXPECT_EQ(records(), before);
}

// Ctrl-C once the first site has its new version: the run starts nothing new, rolls back what
// it did and puts back the old instance it deleted, exit 130, exactly 1.0.0 left.
TEST_F(ApplyRolling, AnInterruptedReleaseEndsAtTheOldVersion) {
    startEmulator({"--ready-after", "1s"});
    const Deployment d = deploymentOn(sites(3));
    seedApp(d);
    for (const auto& t : d.targets) seedInstance(t);
    const Lines before = records();
    const auto seeded = static_cast<std::ptrdiff_t>(callsBySite(emu->requests()).size());
    dir.write("web.yaml", kManifest);
    dir.write("deploy.yaml", rollingYaml(d, 1, "1.1.0"));
    bool seen = false;
    auto r = apply({"--auto-approve"}, {}, [&](pid_t pid) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!seen && std::chrono::steady_clock::now() < until) {
            const Lines calls = callsBySite(emu->requests());
            seen = std::find(calls.begin() + seeded, calls.end(), "CreateAppInst site-2") != calls.end();
            if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGINT);
    });
    ASSERT_TRUE(seen);
    EXPECT_EQ(r.status, 130);
    EXPECT_NE(r.err.find("Error: deployment interrupted\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Restored: instance " + kInstance + " on op/site-1 (EU)"), std::string::npos) << r.err;
    Lines calls = callsBySite(emu->requests());
    calls.erase(calls.begin(), calls.begin() + seeded);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateAppInst site-3"), 0) << "the third site was never begun";
    EXPECT_EQ(records(), before);
}

// A rolling release waits whether --wait is given or not, each batch as long as --timeout says.
TEST_F(ApplyRolling, EachBatchWaitsAtMostTheTimeout) {
    emu->injectFault(R"({"op":"CreateAppInst","state":"Creating"})");
    const Deployment d = deploymentOn(sites(2));
    dir.write("web.yaml", kManifest);
    dir.write("deploy.yaml", rollingYaml(d));
    auto r = apply({"--auto-approve", "--timeout", "2s"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: deployment failed: health check failed: 1 instances not ready after 2s: " + kInstance +
                         " on op:site-1 (EU): state Creating\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(changes(callsBySite(emu->requests())),
              (Lines{"CreateApp 1.0.0", "CreateAppInst site-1", "DeleteAppInst site-1", "DeleteApp 1.0.0"}))
        << "the second site was never begun, and the rollback removed the first";
    EXPECT_EQ(records(), Lines{});
}

// A flavor change on two of three sites, the app unchanged: those two are deleted and created
// again one after the other, each ready before the next goes; the third is left alone.
TEST_F(ApplyRolling, AnInstanceChangeGoesSiteBySite) {
    startEmulator({"--ready-after", "500ms"});
    Deployment before = deploymentOn(sites(3));
    seedApp(before);
    for (const auto& t : before.targets) seedInstance(t);
    const auto seeded = static_cast<std::ptrdiff_t>(callsBySite(emu->requests()).size());

    Deployment after = before;
    after.targets[0].flavor = "big";
    after.targets[2].flavor = "big";
    dir.write("web.yaml", kManifest);
    dir.write("deploy.yaml", rollingYaml(after));
    auto r = apply({"--auto-approve"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Total actions: 2"), std::string::npos) << r.out;

    Lines calls = callsBySite(emu->requests());
    calls.erase(calls.begin(), calls.begin() + seeded);
    EXPECT_EQ(changes(calls), (Lines{"DeleteAppInst site-1", "CreateAppInst site-1", "DeleteAppInst site-3",
                                     "CreateAppInst site-3"}))
        << joinLines(calls);
    // The first site was asked for until ready, and only then did the second one go.
    const auto created1 = indexOf(calls, "CreateAppInst site-1");
    const auto deleted3 = indexOf(calls, "DeleteAppInst site-3");
    EXPECT_GE(std::count(calls.begin() + created1, calls.begin() + deleted3, "ShowAppInst site-1"), 2)
        << joinLines(calls);
    EXPECT_EQ(records(), (Lines{appRecord(), instRecord(after.targets[0]), instRecord(after.targets[1]),
                                instRecord(after.targets[2])}));
    EXPECT_NE(r.err.find("[RollingStrategy] Batch 2/2: op/site-3"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace orvane::e2e
