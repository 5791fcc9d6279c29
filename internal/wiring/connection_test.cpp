/*
 * Checks how a connection is resolved from flags, environment variables and a settings store, once
 * by the rules for deployments and once by those for the console. A case first builds an Env,
 * which clears the listed variables and sets only its own, then a Store, which binds three flags
 * and loads a small YAML text; the resolver is then called on the store's settings. The deployment
 * cases also compare what authOf derives from the result. Env changes the environment of the whole
 * process, so it has to outlive the resolver call.
 */
#include "internal/wiring/connection.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>

#include "internal/wiring/endpoints.hpp"

namespace orvane::wiring {
namespace {

// A variable that a case sets must be listed here: Env unsets only these names, so another would
// stay set for the cases after it.
constexpr const char* kVariables[] = {"ZUMIRA_BASE_URL", "ZUMIRA_TOKEN", "ZUMIRA_USERNAME",
                                      "ZUMIRA_PASSWORD", "ORVANE_BASE_URL", "ORVANE_USERNAME"};

// The store as the root command binds it, with flags that a case may mark as given.
struct Store {
    // The flags point at these strings and the settings are bound to the flags, so a Store is used
    // where it was built; a copy's flags would still point at the first one's strings.
    std::string baseURL, username, password;
    cmdline::Flag baseFlag{"base-url", 0, "", false, &baseURL, nullptr, {}, false, false};
    cmdline::Flag userFlag{"username", 0, "", false, &username, nullptr, {}, false, false};
    cmdline::Flag passFlag{"password", 0, "", false, &password, nullptr, {}, false, false};
    settings::Settings s;

    Store() {
        s.setEnvPrefix("ORVANE");
        s.bindFlag("base_url", &baseFlag);
        s.bindFlag("username", &userFlag);
        s.bindFlag("password", &passFlag);
        EXPECT_TRUE(s.readText("base_url: http://file\nusername: file-user\n", settings::SettingsFormat::Yaml));
    }
    // Sets the mark and the value together, as parsing would. Nothing ties f to var: the caller
    // must pass the string that the flag was built with.
    void give(cmdline::Flag& f, std::string& var, std::string value) {
        f.changed = true;
        var = std::move(value);
    }
};

struct Env {
    explicit Env(std::initializer_list<std::pair<const char*, const char*>> set) {
        for (const char* v : kVariables) ::unsetenv(v);
        for (auto [k, v] : set) ::setenv(k, v, 1);
    }
    ~Env() {
        for (const char* v : kVariables) ::unsetenv(v);
    }
};

TEST(Connection, DeploymentTakesFlagsWithValuesThenItsVariablesAndTheTokenWins) {
    // clang-format off
    struct Case {
        const char* name;
        std::initializer_list<std::pair<const char*, const char*>> env;
        std::optional<std::string> flagURL, flagUser;
        Connection want;
        Auth auth;
    } cases[] = {
        {"nothing: the hub, no login; ORVANE_* and the file play no part",
         {{"ORVANE_BASE_URL", "http://orvane"}, {"ORVANE_USERNAME", "o"}}, {}, {}, {kDefaultApplyURL, "", "", ""}, Auth::None},
        {"empty variable and empty flag: the hub", {{"ZUMIRA_BASE_URL", ""}}, "", {}, {kDefaultApplyURL, "", "", ""}, Auth::None},
        {"variables", {{"ZUMIRA_BASE_URL", "http://z"}, {"ZUMIRA_USERNAME", "u"}, {"ZUMIRA_PASSWORD", "p"}}, {}, {},
         {"http://z", "u", "p", ""}, Auth::Login},
        {"flags with values override one by one", {{"ZUMIRA_BASE_URL", "http://z"}, {"ZUMIRA_PASSWORD", "p"}}, "http://flag",
         "flag-user", {"http://flag", "flag-user", "p", ""}, Auth::Login},
        {"a lone user name does not log in", {{"ZUMIRA_USERNAME", "u"}}, {}, {}, {kDefaultApplyURL, "u", "", ""}, Auth::None},
        {"the token wins", {{"ZUMIRA_TOKEN", "t"}, {"ZUMIRA_PASSWORD", "p"}}, {}, "flag-user",
         {kDefaultApplyURL, "flag-user", "p", "t"}, Auth::Token},
    };
    // clang-format on
    for (const auto& c : cases) {
        Env env(c.env);
        Store st;
        // An empty optional leaves the flag not given, while "" gives it without a value; the
        // second case relies on that difference.
        if (c.flagURL) st.give(st.baseFlag, st.baseURL, *c.flagURL);
        if (c.flagUser) st.give(st.userFlag, st.username, *c.flagUser);
        Connection got = deploymentConnection(st.s);
        EXPECT_EQ(std::tie(got.baseURL, got.username, got.password, got.token),
                  std::tie(c.want.baseURL, c.want.username, c.want.password, c.want.token))
            << c.name;
        EXPECT_EQ(authOf(got), c.auth) << c.name;
    }
}

TEST(Connection, ConsoleTakesTheGivenFlagThenItsVariableThenTheFile) {
    // The token is set only to show that the console leaves it alone: the expected token is empty.
    Env env({{"ORVANE_BASE_URL", "http://env"}, {"ZUMIRA_TOKEN", "t"}});
    Store st;
    Connection got = consoleConnection(st.s);
    EXPECT_EQ(std::tie(got.baseURL, got.username, got.password, got.token),
              std::tie("http://env", "file-user", "", ""));
    st.give(st.baseFlag, st.baseURL, "");  // given on the command line, even empty
    // A deployment would take its default for an empty flag; here the empty address is kept, and
    // NewConsoleServices replaces it.
    EXPECT_EQ(consoleConnection(st.s).baseURL, "");
}

}  // namespace
}  // namespace orvane::wiring
