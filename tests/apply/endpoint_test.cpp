// Where orvane apply connects when nothing names an endpoint: the hub, over HTTPS. A loopback
// proxy sees the CONNECT, so nothing leaves the machine.

#include "tests/apply/harness.hpp"
#include "tests/support/silent_proxy.hpp"

namespace orvane::e2e {
namespace {

using testing::SilentProxy;
using ApplyEndpoint = ApplyTest;

TEST_F(ApplyEndpoint, TheHubWhenNothingNamesAnEndpoint) {
    writeDeployment(deploymentOn(sites(1)));
    struct Case {
        const char* name;
        Env env;
        std::vector<std::string> flags;
    } cases[] = {
        {"nothing set", {}, {}},
        {"empty variable", {{"ZUMIRA_BASE_URL", ""}}, {}},
        {"empty flag", {}, {"--base-url="}},
        // The entry's variable and settings file are not apply's.
        {"the entry's variable", {{"ORVANE_BASE_URL", emu->baseURL()}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SilentProxy proxy;
        Env env = c.env;
        env["ZUMIRA_TOKEN"] = kToken;
        env["https_proxy"] = proxy.url();
        testing::RunOptions opts = testing::cleanOptions(dir.path, std::move(env));
        opts.cwd = dir.path;
        std::vector<std::string> words{"apply", "-f", "deploy.yaml", "--dry-run"};
        words.insert(words.end(), c.flags.begin(), c.flags.end());
        // Stopped once the proxy has seen where it wants to go.
        testing::Background run(testing::argvOf(words), opts);
        EXPECT_EQ(proxy.firstLine(), "CONNECT hub.orvane.cloud:443 HTTP/1.1");
    }
    EXPECT_EQ(operations(), Lines{});
}

}  // namespace
}  // namespace orvane::e2e
