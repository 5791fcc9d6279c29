// Servers that redirect, send control characters or sit behind a URL with a password.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/hostile/hostile.hpp"

namespace orvane::hostile {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::vector<std::string> kCreate = {"app", "create", "-o", "acme", "-n", "shop", "-v", "1", "-r", "EU",
                                          "--deployment", "docker", "--image-path", "img"};

// An authenticating proxy that redirects to its sign-in page (which answers 200 to anything)
// must not make a create look carried out.
TEST(Redirects, OnlyThoseThatKeepThePostAreFollowed) {
    Server signIn([](const httplib::Request&, httplib::Response& res) { res.set_content("<html>sign in</html>", "text/html"); });
    for (int status : {301, 302, 303}) {
        Server proxy([&](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_header("Location", signIn.url("/sign-in"));
        });
        auto r = orvane(kCreate, {{"ORVANE_BASE_URL", proxy.url()}});
        EXPECT_EQ(r.out, "Error creating app: operation CreateApp failed: resource app acme/shop version 1 in region EU: "
                         "failed to create application: API error: {\"status_code\":" +
                             std::to_string(status) + ",\"messages\":[\"CreateApp failed with status " +
                             std::to_string(status) + "\",\"\"]}\n")
            << status;
        EXPECT_EQ(r.status, 1) << status;
    }
    EXPECT_EQ(signIn.paths(), std::vector<std::string>{});

    Server platform([&](const httplib::Request& req, httplib::Response& res) {
        if (!req.path.starts_with("/v2")) {
            res.status = 307;
            res.set_header("Location", "/v2" + req.path);
        }
    });
    auto r = orvane(kCreate, {{"ORVANE_BASE_URL", platform.url()}});
    EXPECT_EQ(r.out, "Application created successfully\n");
    EXPECT_EQ(r.status, 0);
    const auto paths = platform.paths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[1], "/v2/api/v1/auth/ctrl/CreateApp");
    EXPECT_EQ(platform.bodies()[1], platform.bodies()[0]);
    EXPECT_THAT(platform.bodies()[1], HasSubstr(R"("name":"shop")"));
}

TEST(Redirects, TheLoginSendsThePasswordNowhereElse) {
    Server elsewhere([](const httplib::Request&, httplib::Response& res) { res.set_content(R"({"token":"t"})", "application/json"); });
    Server platform([&](const httplib::Request&, httplib::Response& res) {
        res.status = 307;
        res.set_header("Location", elsewhere.url("/api/v1/login"));
    });
    auto r = orvane({"app", "list", "-o", "acme", "-r", "EU"},
                    {{"ORVANE_BASE_URL", platform.url()}, {"ORVANE_USERNAME", "u"}, {"ORVANE_PASSWORD", "PW-SECRET"}});
    EXPECT_EQ(r.out, "Error listing apps: operation ShowApps failed: resource app in region EU: failed to list applications: ShowApps failed: "
                     "failed to attach auth: failed to get token: login failed with status 307: \n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(elsewhere.paths(), std::vector<std::string>{});
}

TEST(Secrets, APasswordInAnyShapeOfURLIsHidden) {
    for (const std::string url : {"demo:PW-SECRET@127.0.0.1:1", "http:/demo:PW-SECRET@127.0.0.1:1",
                                  "http://demo:PW/SECRET@127.0.0.1:1", "http://demo:PW?SECRET#@127.0.0.1:1"}) {
        auto r = orvane({"--base-url", url, "app", "show", "-o", "a", "-n", "b", "-v", "1", "-r", "c"},
                        {{"ORVANE_USERNAME", "u"}, {"ORVANE_PASSWORD", "p"}});
        EXPECT_THAT(r.out + r.err, Not(HasSubstr("SECRET"))) << url;
        EXPECT_THAT(r.out, HasSubstr("demo:xxxxx@")) << url;
        EXPECT_EQ(r.status, 1) << url;
    }
}

// Texts from the platform cannot drive the operator's terminal; a pipe gets them exactly.
TEST(Terminal, ControlCharactersFromThePlatformAreShownAsEscapes) {
    Server platform([](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/api/v1/login") {
            res.status = 401;
            res.set_content("denied\x1b[2J\x1b]0;owned\x07", "text/plain");
            return;
        }
        res.set_content(R"({"data":{"key":{"organization":"acme","name":"shop\u001b[31m","version":"1"},"fields":["\r\u009b"]}})",
                        "application/json");
    });
    const std::vector<std::string> show = {"app", "show", "-o", "acme", "-n", "shop", "-v", "1", "-r", "EU"};
    const Env env = {{"ORVANE_BASE_URL", platform.url()}};
    const std::string record = "Application details:\n&{Key:{Organization:acme Name:shop%s[31m Version:1} Deployment: "
                               "ImageType: ImagePath: AllowServerless:false DefaultFlavor:{Name:} ServerlessConfig:<nil> "
                               "DeploymentGenerator: DeploymentManifest: RequiredOutboundConnections:[] Fields:[%s]}\n";
    auto fill = [&](const std::string& esc, const std::string& fields) {
        std::string s = record;
        s.replace(s.find("%s"), 2, esc);
        s.replace(s.find("%s"), 2, fields);
        return s;
    };
    auto tty = onTerminal(show, env);
    EXPECT_EQ(tty.text, fill("\\x1b", "\\x0d\\u009b"));
    EXPECT_EQ(tty.status, 0);
    auto piped = orvane(show, env);
    EXPECT_EQ(piped.out, fill("\x1b", "\r\xc2\x9b"));

    Env login = env;
    login["ORVANE_USERNAME"] = "u";
    login["ORVANE_PASSWORD"] = "p";
    auto denied = onTerminal(show, login);
    EXPECT_THAT(denied.text, HasSubstr("login failed with status 401: denied\\x1b[2J\\x1b]0;owned\\x07\n"));
    EXPECT_EQ(denied.text.find('\x1b'), std::string::npos);
    EXPECT_EQ(denied.status, 1);
}

}  // namespace
}  // namespace orvane::hostile
