// Where the app and instance commands take their endpoint and credentials from: flag, then
// environment, then settings file, then the default console; and what never leaves the process.

#include <gtest/gtest.h>

#include "tests/commands/harness.hpp"
#include "tests/support/silent_proxy.hpp"

namespace orvane::e2e {
namespace {

using testing::Emulator;
using testing::SilentProxy;

// Starts orvane with its settings in different places and learns from what the other side received
// which address and credentials it used. For the address, two emulators run and only one may be
// called; the default address is read from a proxy's first line. For the credentials, a login
// entry must or must not come before the call. The table cases get a fresh home directory each, so
// no settings file reaches the next case. The last two tests cover secrets in the output and
// commands that need no platform.
const std::vector<std::string> kList = {"app", "list", "-o", "acme", "-r", "EU"};

TEST(Endpoint, FlagOverEnvironmentOverSettingsFile) {
    Emulator target(noAuth());
    // A working emulator and not a dead address, so that a call to the wrong place is recorded and
    // can be seen.
    Emulator decoy(noAuth());
    // In every case a is the address that must win and b, where present, the one that must lose.
    const std::string a = target.baseURL(), b = decoy.baseURL();
    struct EndpointCase {
        std::string name;
        std::vector<std::string> flags;
        Env env;
        std::string homeFile;                            // $HOME/.orvane.yaml, when not empty
        std::pair<std::string, std::string> configFile;  // name and text of a file given with --config
        // Whether the output begins by naming a settings file. This is also true in the first
        // case, where the flag overrides the file's address.
        bool announced;
    } cases[] = {
        {"flag over all", {"--base-url", a}, {{"ORVANE_BASE_URL", b}}, "base_url: " + b + "\n", {}, true},
        {"flag with trailing slashes", {"--base-url=" + a + "//"}, {{"ORVANE_BASE_URL", b}}, "", {}, false},
        {"environment over file", {}, {{"ORVANE_BASE_URL", a}}, "base_url: " + b + "\n", {}, true},
        {"file alone", {}, {}, "base_url: " + a + "\nusername: \"\"\n", {}, true},
        {"empty environment counts as unset", {}, {{"ORVANE_BASE_URL", ""}}, "base_url: " + a + "\n", {}, true},
        {"--config file", {}, {}, "base_url: " + b + "\n", {"s.toml", "base_url = \"" + a + "\"\n"}, true},
        {"--config env form", {}, {}, "", {"s.env", "BASE_URL=" + a + "\n"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home, dir;
        target.reset();
        decoy.reset();
        std::string announced;
        if (!c.homeFile.empty()) announced = home.write(".orvane.yaml", c.homeFile);
        auto words = kList;
        words.insert(words.end(), c.flags.begin(), c.flags.end());
        if (!c.configFile.first.empty()) {
            // Replaces the path of the home file, so where both exist the file given with --config
            // is the one that must be announced.
            announced = dir.write(c.configFile.first, c.configFile.second);
            words.insert(words.end(), {"--config", announced});
        }
        auto r = orvane(words, home.path, c.env);
        EXPECT_EQ(r.out, (c.announced ? "Using config file: " + announced + "\n" : "") + "Applications:\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        // The path is compared whole, so the address given with two trailing slashes must still
        // lead to /api/v1/auth/ctrl/ShowApp.
        EXPECT_EQ(seen(target), std::vector<Seen>{call("ShowApp", 200, appFilter(kAcmeKey, "EU"))});
        EXPECT_EQ(seen(decoy), std::vector<Seen>{});
    }
}

TEST(Endpoint, DefaultConsoleWhenNothingNamesOne) {
    struct DefaultCase {
        std::string name;
        Env env;
        std::string homeFile;
    } cases[] = {
        {"nothing set", {}, ""},
        {"empty environment and file", {{"ORVANE_BASE_URL", ""}}, "base_url: \"\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        if (!c.homeFile.empty()) home.write(".orvane.yaml", c.homeFile);
        // Declared before the background process, and so destroyed after it: the proxy is there
        // for as long as orvane runs.
        SilentProxy proxy;
        Env env = c.env;
        // An https request through a proxy starts with a plain CONNECT line that names host and
        // port. The test can read the default address there without reaching the real console; 443
        // is the usual https port.
        env["https_proxy"] = proxy.url();
        // Stopped as soon as the proxy has seen where it wants to go.
        testing::Background run(argvOf(kList), cleanOptions(home.path, env));
        EXPECT_EQ(proxy.firstLine(), "CONNECT console.orvane.cloud:443 HTTP/1.1");
    }
}

TEST(Credentials, LoginOnlyWithBothUserNameAndPassword) {
    // The quotes and the & must survive the environment, the flags, the settings file and the JSON
    // login body. The settings file case puts the password in single quotes, so it can't contain
    // one itself.
    const std::string password = "s3cr3t-\"pw\"-&-9";
    Emulator emu(login("operator", password));
    const std::string url = emu.baseURL();
    const Seen login{"/api/v1/login", 200, false, R"({"password":"REDACTED","username":"operator"})"};
    const Seen listed = call("ShowApp", 200, appFilter(kAcmeKey, "EU"), true);
    // With only one of the two credentials orvane doesn't log in, but it still makes the call,
    // without a token, and reports the platform's 401.
    const Seen refused = call("ShowApp", 401, appFilter(kAcmeKey, "EU"), false);
    const std::string ok = "Applications:\n";
    const std::string noToken =
        R"(Error listing apps: operation ShowApps failed: resource app in region EU: failed to list applications: )"
        R"(API error: {"status_code":401,"messages":["ShowApps failed with status 401","{\"message\":\"missing bearer token\"}"]})"
        "\n";
    // clang-format off
    struct CredCase {
        std::string name;
        std::vector<std::string> flags;
        Env env;
        std::string homeFile;
        std::string out;  // after the announcement of a settings file
        int status;
        // The whole log in order. A refused login ends the command, so the wrong password case has
        // no ShowApp entry.
        std::vector<Seen> sent;
    } cases[] = {
        {"environment", {}, {{"ORVANE_USERNAME", "operator"}, {"ORVANE_PASSWORD", password}}, "", ok, 0, {login, listed}},
        {"flags", {"--username", "operator", "--password", password}, {}, "", ok, 0, {login, listed}},
        {"flags over environment",
         {"--username=operator", "--password=" + password},
         {{"ORVANE_USERNAME", "intruder"}, {"ORVANE_PASSWORD", "wrong"}},
         "",
         ok,
         0,
         {login, listed}},
        {"settings file", {}, {}, "username: operator\npassword: '" + password + "'\n", ok, 0, {login, listed}},
        {"environment over settings file",
         {},
         {{"ORVANE_USERNAME", "operator"}, {"ORVANE_PASSWORD", password}},
         "username: intruder\npassword: wrong\n",
         ok,
         0,
         {login, listed}},
        {"each setting on its own", {"--username", "operator"}, {{"ORVANE_PASSWORD", password}}, "", ok, 0,
         {login, listed}},
        {"user name alone", {}, {{"ORVANE_USERNAME", "operator"}}, "", noToken, 1, {refused}},
        {"password alone", {"--password", password}, {}, "", noToken, 1, {refused}},
        {"wrong password",
         {},
         {{"ORVANE_USERNAME", "operator"}, {"ORVANE_PASSWORD", "not-" + password}},
         "",
         R"(Error listing apps: operation ShowApps failed: resource app in region EU: failed to list applications: )"
         R"(ShowApps failed: failed to attach auth: failed to get token: login failed with status 401: )"
         R"({"message":"invalid username or password"})"
         "\n",
         1,
         {{"/api/v1/login", 401, false, R"({"password":"REDACTED","username":"operator"})"}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        emu.reset();
        std::string announce;
        if (!c.homeFile.empty()) announce = "Using config file: " + home.write(".orvane.yaml", c.homeFile) + "\n";
        Env env = c.env;
        // The address is set the same way in every case, so that only the source of the
        // credentials varies.
        env["ORVANE_BASE_URL"] = url;
        auto words = kList;
        words.insert(words.end(), c.flags.begin(), c.flags.end());
        auto r = orvane(words, home.path, env);
        EXPECT_EQ(r.out, announce + c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(seen(emu), c.sent);
        // Looks for the start of the password only, because its quotes could be escaped in a
        // message and a search for the whole would then miss it.
        EXPECT_EQ((r.out + r.err).find("s3cr3t"), std::string::npos);
    }
}

TEST(Credentials, SecretsNeverShownOnFailure) {
    const std::string password = "hunter2-SECRET-x";
    Emulator emu(login("operator", password));
    TempDir home;
    Env env = emu.clientEnv();
    // Failures before, during and after the login; none may echo the password or the token.
    emu.failNext("login", 500);
    auto r = orvane(kList, home.path, env);
    EXPECT_EQ(r.status, 1);
    // Searching backwards from position 0 can match only at the start, so this tests how the text
    // begins.
    EXPECT_EQ(r.out.rfind("Error listing apps: ", 0), 0u) << r.out;
    emu.failNext("ShowApp", 401, 1);
    r = orvane({"app", "show", "-o", "acme", "-n", "shop", "-v", "1.0", "-r", "EU"}, home.path, env);
    std::string all = r.out + r.err;
    r = orvane({"app", "create", "-o", "acme", "-n", "shop", "-v", "1.0", "-r", "EU"}, home.path, env);
    all += r.out + r.err;
    // Has a password but no user name, so there is no login. The password stands on the command
    // line here, where a message that repeats the arguments would show it.
    r = orvane({"app", "list", "-o", "acme", "-r", "EU", "--password", password}, home.path,
               {{"ORVANE_BASE_URL", emu.baseURL()}});
    all += r.out + r.err;
    EXPECT_EQ(all.find(password), std::string::npos) << all;
    // The test doesn't know the token's value, so it looks for the word that precedes it in the
    // header. The search is case-sensitive: the platform's "missing bearer token" doesn't match.
    EXPECT_EQ(all.find("Bearer"), std::string::npos) << all;
}

TEST(Entry, HelpAndUsageSendNothing) {
    Emulator emu;
    TempDir home;
    // The first entry spells out its type because the element type of the list can't be deduced
    // from bare braces.
    for (std::vector<std::string> words : {std::vector<std::string>{"--help"},
                                           {"app"},
                                           {"app", "show", "--help"},
                                           {"instance", "list", "-h"},
                                           {"help", "app", "create"},
                                           {"app", "lst", "-o", "acme", "-r", "EU"},
                                           {"completion", "bash"}}) {
        SCOPED_TRACE(describe(words));
        auto r = orvane(words, home.path, emu.clientEnv());
        // The two streams are joined, so the text may appear on either one.
        EXPECT_NE(r.out + r.err, "");
    }
    // Read once after all the commands, with no reset in between, so a single call from any of
    // them fails the test.
    EXPECT_EQ(seen(emu), std::vector<Seen>{});
}

}  // namespace
}  // namespace orvane::e2e
