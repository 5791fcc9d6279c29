#pragma once
// Where a command connects and how it authenticates, resolved from the settings store and the
// environment by the rules of each family of commands.

#include <string>

#include "internal/settings/settings.hpp"

namespace orvane::wiring {

// Empty members: none was given.
struct Connection {
    std::string baseURL;
    std::string username;
    std::string password;
    std::string token;
};

// The app and instance commands: for each of base_url, username and password, the flag given
// on the command line (even empty), else its ORVANE_* variable, else the settings file.
// Without an endpoint the console is used, and only a complete pair logs in.
Connection consoleConnection(const settings::Settings& s);

// apply and destroy: a flag given with a value, else ZUMIRA_BASE_URL, ZUMIRA_USERNAME and
// ZUMIRA_PASSWORD, the hub when no endpoint is named; the token only from ZUMIRA_TOKEN, and it
// wins over a user name and password. The ORVANE_* variables and the settings file play no part.
Connection deploymentConnection(const settings::Settings& s);

enum class Auth {
    Token,
    Login,
    None
};

// How a deployment connection authenticates.
Auth authOf(const Connection& c);

}  // namespace orvane::wiring
