/*
 * Gathers endpoint and credentials into a Connection, by one rule for console commands and another
 * for deployments, and tells from the filled members how to authenticate.
 */
#include "internal/wiring/connection.hpp"

#include "internal/support/env.hpp"
#include "internal/wiring/endpoints.hpp"

namespace orvane::wiring {
namespace {

std::string flagOrEnv(const settings::Settings& s, std::string_view key, const std::string& variable,
                      std::string_view fallback) {
    // The environment is consulted only when flagValue yields nothing.
    if (auto flag = s.flagValue(key)) return *flag;
    return support::getEnvOrDefault(variable, fallback);
}

}  // namespace

Connection consoleConnection(const settings::Settings& s) {
    // The token stays empty: console commands do not use one.
    return {s.get("base_url").value_or(""), s.get("username").value_or(""), s.get("password").value_or(""), ""};
}

Connection deploymentConnection(const settings::Settings& s) {
    return {flagOrEnv(s, "base_url", "ZUMIRA_BASE_URL", kDefaultApplyURL), flagOrEnv(s, "username", "ZUMIRA_USERNAME", ""),
            flagOrEnv(s, "password", "ZUMIRA_PASSWORD", ""), support::getEnvOrDefault("ZUMIRA_TOKEN", "")};
}

Auth authOf(const Connection& c) {
    // Tested first so that a token beats a login; a user name without a password, or the reverse,
    // counts as None.
    if (!c.token.empty()) return Auth::Token;
    if (!c.username.empty() && !c.password.empty()) return Auth::Login;
    return Auth::None;
}

}  // namespace orvane::wiring
