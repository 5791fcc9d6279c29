// Servers that echo the password or the token they were sent: orvane prints neither.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/hostile/hostile.hpp"

namespace orvane::hostile {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A login answered 400 with its own body quoted back, as some gateways do.
TEST(EchoedSecrets, ThePasswordOfAFailedLogin) {
    Server platform([](const httplib::Request&, httplib::Response& res) {
        res.status = 400;
        res.set_content(R"({"message":"bad request body {\"username\":\"demo\",\"password\":\"PW-SECRET-123\"}"})", "application/json");
    });
    auto r = orvane({"app", "list", "-o", "acme", "-r", "EU"},
                    {{"ORVANE_BASE_URL", platform.url()}, {"ORVANE_USERNAME", "demo"}, {"ORVANE_PASSWORD", "PW-SECRET-123"}});
    EXPECT_EQ(r.out, "Error listing apps: operation ShowApps failed: resource app in region EU: failed to list applications: "
                     "ShowApps failed: failed to attach auth: failed to get token: login failed with status 400: "
                     R"({"message":"bad request body {\"username\":\"demo\",\"password\":\"xxxxx\"}"})"
                     "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

// The token that the login obtained, echoed in an error answer of ShowApp.
TEST(EchoedSecrets, TheTokenInAnErrorAnswer) {
    Server platform([](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/api/v1/login") {
            res.set_content(R"({"token":"TK-SECRET-456"})", "application/json");
            return;
        }
        res.status = 403;
        res.set_content(R"({"message":"not allowed for )" + req.get_header_value("Authorization") + "\"}", "application/json");
    });
    auto r = orvane({"app", "show", "-o", "acme", "-n", "shop", "-v", "1", "-r", "EU"},
                    {{"ORVANE_BASE_URL", platform.url()}, {"ORVANE_USERNAME", "demo"}, {"ORVANE_PASSWORD", "PW-SECRET-1"}});
    EXPECT_THAT(r.out, HasSubstr(R"(\"message\":\"not allowed for Bearer xxxxx\")"));
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("TK-SECRET")));
    EXPECT_EQ(r.status, 1);
}

// apply's static token, echoed while it plans: neither its log lines nor its last line show it.
TEST(EchoedSecrets, TheTokenInApplysLastLine) {
    Server platform([](const httplib::Request& req, httplib::Response& res) {
        res.status = 400;
        res.set_content("you sent " + req.get_header_value("Authorization"), "text/plain");
    });
    testing::TempDir dir;
    const std::string file = dir.write("deploy.yaml",
                                       "kind: orvane-deployment\nmetadata:\n  name: web\n  appVersion: \"1.0.0\"\n  organization: acme\n"
                                       "spec:\n  dockerApp:\n    image: registry.local/acme/web:1.0.0\n  infraTemplate:\n"
                                       "    - region: EU\n      cloudletOrg: op\n      cloudletName: site-1\n      flavorName: small\n");
    auto r = orvane({"apply", "-f", file, "--dry-run"}, {{"ZUMIRA_BASE_URL", platform.url()}, {"ZUMIRA_TOKEN", "TK-SECRET-789"}});
    EXPECT_THAT(r.err, HasSubstr("Error: failed to generate deployment plan: "));
    EXPECT_THAT(r.err, HasSubstr(R"("you sent Bearer xxxxx"]})"
                                 "\n"));
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("TK-SECRET")));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(platform.paths().size(), 1u);
}

}  // namespace
}  // namespace orvane::hostile
