// orvane apply against the built emulator: what the emulator observes of a whole run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/emulator.hpp"
#include "tests/support/orvane_run.hpp"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;

std::string deployment(int sites) {
    std::string y = "kind: orvane-deployment\nmetadata:\n  name: web\n  appVersion: \"1.0.0\"\n  organization: acme\n"
                    "spec:\n  k8sApp:\n    manifestFile: web.yaml\n  infraTemplate:\n";
    for (int i = 1; i <= sites; ++i)
        y += "    - region: EU\n      cloudletOrg: op\n      cloudletName: site-" + std::to_string(i) +
             "\n      flavorName: small\n";
    return y + "  deploymentStrategy: recreate\n";
}

RunResult apply(const Emulator& emu, int sites) {
    TempDir dir;
    dir.write("web.yaml", "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\n");
    dir.write("deploy.yaml", deployment(sites));
    RunOptions opts = cleanOptions(dir.path, {{"ZUMIRA_BASE_URL", emu.baseURL()}, {"ZUMIRA_TOKEN", "t0ken"}});
    opts.cwd = dir.path;
    opts.timeout = std::chrono::seconds(100);
    return run(argvOf({"apply", "-f", "deploy.yaml", "--auto-approve"}), opts);
}

EmulatorOptions withToken(std::vector<std::string> extraArgs = {}) {
    EmulatorOptions o;
    o.extraArgs = {"--token", "t0ken", "--quiet"};
    o.extraArgs.insert(o.extraArgs.end(), extraArgs.begin(), extraArgs.end());
    return o;
}

TEST(EmulatorUnderApply, ManySitesOverAFewKeptConnectionsEachReadyThroughout) {
    Emulator emu(withToken());
    emu.reset();
    constexpr int kSites = 120;
    RunResult r = apply(emu, kSites);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Five workers and the run's own connection, plus the one asking.
    EXPECT_LE(emu.connections().opened, 7) << "about 240 platform calls";
    std::string available = emu.availability();
    EXPECT_EQ(std::count(available.begin(), available.end(), '{'), 3 * kSites) << available;
    EXPECT_EQ(std::regex_replace(available, std::regex(R"("ready":1,"minReady":1)"), "").find("ready"),
              std::string::npos)
        << available;
}

TEST(EmulatorUnderApply, ReadyAfterFromTheCommandLine) {
    Emulator emu(withToken({"--ready-after", "10m"}));
    ASSERT_EQ(apply(emu, 2).status, 0);
    std::string held = emu.records();
    EXPECT_THAT(held, HasSubstr(R"("kind":"appinst")"));
    EXPECT_EQ(std::regex_replace(held, std::regex(R"("state":"Creating")"), "").find("\"state\""), std::string::npos)
        << held;
    EXPECT_THAT(emu.availability(), HasSubstr(R"("ready":0,"minReady":0)"));
}

}  // namespace
}  // namespace orvane::testing
