#pragma once
// The platform client of apply and destroy: made from their own ZUMIRA_* variables, not from
// the entry's settings.

#include <memory>
#include <string>

#include "internal/adapters/driven/orvane/client.hpp"
#include "internal/cmdline/command.hpp"
#include "internal/support/logger.hpp"

namespace orvane::cli {

inline constexpr const char* kAuthRequired =
    "Authentication required: Set either ZUMIRA_TOKEN or both ZUMIRA_USERNAME and ZUMIRA_PASSWORD";

// Where the run connects and how it authenticates. A flag given on the command line with a value
// wins over its ZUMIRA_* variable; the token has no flag and wins over a user name and password.
struct ApplySettings {
    std::string baseURL, token, username, password;
};

ApplySettings readApplySettings(cmdline::Command& cmd);

// Announces the kind of authentication and makes the client; none without credentials.
// quietTransport: the logger gets no lines of the transport (--quiet).
std::shared_ptr<platform::Client> makeClient(const ApplySettings& s, const std::shared_ptr<support::Logger>& logger,
                                             bool quietTransport = false);

}  // namespace orvane::cli
