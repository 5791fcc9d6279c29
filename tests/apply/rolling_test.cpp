// orvane apply with deploymentStrategy rolling, end to end: the sites are taken a batch at a
// time, each batch ready before the next begins, and a failure leaves what was there before.

#include <algorithm>

#include "tests/apply/harness.hpp"

namespace orvane::e2e {
namespace {

using ApplyRolling = ApplyTest;

// The deployment file under rolling, with a batch size when one is given.
std::string rollingYaml(Deployment d, int batchSize = 0) {
    d.strategy = "rolling";
    std::string y = d.yaml();
    if (batchSize > 0) y += "  rolling:\n    batchSize: " + std::to_string(batchSize) + "\n";
    return y;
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
