#include <httplib.h>
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/emulator.hpp"
#include "tests/support/process.hpp"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

EmulatorOptions withCredentials(std::string user, std::string pass) {
    EmulatorOptions o;
    o.username = std::move(user);
    o.password = std::move(pass);
    return o;
}

EmulatorOptions withoutAuth(std::vector<std::string> extraArgs = {}) {
    EmulatorOptions o;
    o.noAuth = true;
    o.extraArgs = std::move(extraArgs);
    return o;
}

std::string emulatorPath() { return binDir() + "/orvane-emulator"; }

int portOf(const std::string& baseURL) { return std::stoi(baseURL.substr(baseURL.rfind(':') + 1)); }

httplib::Result post(const std::string& baseURL, const std::string& path, const std::string& body,
                     const httplib::Headers& headers = {}) {
    httplib::Client c("127.0.0.1", portOf(baseURL));
    c.set_connection_timeout(2s);
    c.set_read_timeout(5s);
    return c.Post(path, headers, body, "application/json");
}

std::string loginBody(const std::string& user, const std::string& pass) {
    return R"({"password":")" + pass + R"(","username":")" + user + R"("})";
}

TEST(EmulatorBinary, PrintsItsAddressFirstAndStopsCleanlyOnEachSignal) {
    for (int sig : {SIGTERM, SIGINT}) {
        Background emu({emulatorPath(), "--listen", "127.0.0.1:0"});
        std::string first = emu.firstLine();
        ASSERT_TRUE(std::regex_match(first, std::regex(R"(http://127\.0\.0\.1:[1-9][0-9]*)"))) << first;
        auto r = post(first, "/api/v1/login", loginBody("demo", "demo-password"));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);

        kill(emu.pid(), sig);
        int st = emu.stop();
        EXPECT_EQ(st, 0) << "signal " << sig;
    }
}

TEST(EmulatorBinary, LogsOneLinePerRequestWithoutSecrets) {
    Emulator emu(withCredentials("ops", "s3cret-pass"));
    auto login = post(emu.baseURL(), "/api/v1/login", loginBody("ops", "s3cret-pass"));
    ASSERT_TRUE(login);
    ASSERT_EQ(login->status, 200);
    std::string token = login->body.substr(10, 64);  // {"token":"…"}
    auto show = post(emu.baseURL(), "/api/v1/auth/ctrl/ShowApp", R"({"app":{"key":{"organization":"a"}},"region":"EU"})",
                     {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(show);
    EXPECT_EQ(show->status, 200);
    auto bad = post(emu.baseURL(), "/api/v1/auth/ctrl/ShowApp", "{not json", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);

    std::string log;
    for (int i = 0; i < 100 && std::count(log.begin(), log.end(), '\n') < 3; ++i) {
        std::this_thread::sleep_for(10ms);
        log = emu.log();
    }
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(^POST /api/v1/login 200 [0-9.]+(ns|µs|ms|s)\n)")))
        << log;
    EXPECT_THAT(log, HasSubstr("POST /api/v1/auth/ctrl/ShowApp 200 "));
    EXPECT_THAT(log, HasSubstr("POST /api/v1/auth/ctrl/ShowApp 400 "));
    EXPECT_THAT(log, Not(HasSubstr("s3cret-pass")));
    EXPECT_THAT(log, Not(HasSubstr(token)));
    EXPECT_EQ(emu.stop(), 0);
}

TEST(EmulatorBinary, CredentialsFromTheEnvironment) {
    RunOptions env;
    env.env = {{"ORVANE_EMULATOR_USERNAME", "envuser"}, {"ORVANE_EMULATOR_PASSWORD", "envpass"}};
    Background emu({emulatorPath(), "--listen", "127.0.0.1:0", "--quiet"}, env);
    std::string url = emu.firstLine();
    ASSERT_FALSE(url.empty());
    auto ok = post(url, "/api/v1/login", loginBody("envuser", "envpass"));
    auto demo = post(url, "/api/v1/login", loginBody("demo", "demo-password"));
    ASSERT_TRUE(ok && demo);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(demo->status, 401);
}

TEST(EmulatorBinary, HelpAndCommandLineErrors) {
    RunResult help = run({emulatorPath(), "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("Usage:\n  orvane-emulator [flags]\n"));
    EXPECT_THAT(help.out, HasSubstr("--ready-after"));
    EXPECT_THAT(help.out, HasSubstr("--no-auth"));

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--bogus"}, 2, "unknown flag: --bogus"},
        {{"extra"}, 2, "unknown argument \"extra\""},
        {{"--fault", "ShowApp:teapot"}, 2, "invalid fault kind"},
        {{"--latency", "soon"}, 2, "invalid duration"},
        {{"--listen", "256.0.0.1:0"}, 1, "cannot listen on 256.0.0.1:0"},
    };
    for (auto& c : cases) {
        std::vector<std::string> argv = {emulatorPath()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = run(argv);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_THAT(r.err, HasSubstr(c.says));
        EXPECT_EQ(r.out, "");
    }
}

TEST(EmulatorFixture, ControlCallsReachTheRunningBinary) {
    Emulator emu(withoutAuth({"--fault", "CreateApp:reset"}));
    const std::string create = R"({"region":"EU","app":{"key":{"organization":"acme","name":"shop","version":"1.0"}}})";
    EXPECT_FALSE(post(emu.baseURL(), "/api/v1/auth/ctrl/CreateApp", create)) << "the flag's fault";
    EXPECT_EQ(post(emu.baseURL(), "/api/v1/auth/ctrl/CreateApp", create)->status, 200);

    emu.failNext("ShowApp", 503, 2);
    const std::string filter = R"({"app":{"key":{"organization":"acme"}},"region":"EU"})";
    EXPECT_EQ(post(emu.baseURL(), "/api/v1/auth/ctrl/ShowApp", filter)->status, 503);
    EXPECT_EQ(post(emu.baseURL(), "/api/v1/auth/ctrl/ShowApp", filter)->status, 503);
    emu.messageNext("ShowApp", "slow down");
    EXPECT_THAT(post(emu.baseURL(), "/api/v1/auth/ctrl/ShowApp", filter)->body,
                HasSubstr("{\"data\":{\"message\":\"slow down\"}}\n"));
    emu.resetNext("DeleteApp");
    EXPECT_FALSE(post(emu.baseURL(), "/api/v1/auth/ctrl/DeleteApp", filter));

    std::string seen = emu.requests();
    EXPECT_THAT(seen, HasSubstr(R"("path":"/api/v1/auth/ctrl/DeleteApp","status":0,"authorization":false)"));
    EXPECT_THAT(seen, HasSubstr(R"("status":503)"));

    emu.reset();
    EXPECT_EQ(emu.requests(), "[]");
    EXPECT_EQ(post(emu.baseURL(), "/api/v1/auth/ctrl/ShowApp", filter)->body, "");
    EXPECT_THROW(emu.injectFault(R"({"op":"nope","status":503})"), std::runtime_error);
    EXPECT_EQ(emu.stop(), 0);
}

TEST(EmulatorFixture, ManyRequestsDoNotStallOnTheLog) {
    Emulator emu(withoutAuth());
    // Far more log output than a pipe holds.
    httplib::Client c("127.0.0.1", portOf(emu.baseURL()));
    c.set_read_timeout(5s);
    for (int i = 0; i < 1500; ++i) {
        auto r = c.Post("/api/v1/auth/ctrl/ShowAppInst/this-path-is-long-to-fill-the-log-pipe-sooner-than-otherwise",
                        "{}", "application/json");
        ASSERT_TRUE(r) << "request " << i;
    }
    EXPECT_EQ(emu.stop(), 0);
}

}  // namespace
}  // namespace orvane::testing
