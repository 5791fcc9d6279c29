#pragma once
// The emulator's command line.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "internal/support/error.hpp"
#include "tools/emulator/faults.hpp"

namespace orvane::emulator {

inline constexpr const char* kDefaultUsername = "demo";
inline constexpr const char* kDefaultPassword = "demo-password";

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port
    std::string username = kDefaultUsername;
    std::string password = kDefaultPassword;
    std::string token;    // a bearer token accepted besides those handed out by the login
    bool noAuth = false;  // accept every controller call, with or without a token
    Nanos latency{};      // added to every platform call
    Nanos jitter{};       // plus a uniformly random part up to this
    Nanos readyAfter{};   // a new instance reports Creating for this long, then Ready
    std::vector<Fault> faults;
    int threads = 16;
    bool quiet = false;           // no log line per request
    std::string tlsCert, tlsKey;  // PEM files; both set: HTTPS
};

struct Command {
    Options options;
    bool help = false;  // the help was asked for, and the parser has shown it
};

// A command line that cannot run: the parser's own errors (an unknown flag, a missing value)
// it has shown on standard error itself; a bad value's is left to the caller.
struct ArgsError {
    support::Error error;
    bool shown = false;
    std::string text() const { return error.text(); }
};

using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// args excludes the program name. env supplies ORVANE_EMULATOR_USERNAME/PASSWORD (flags win).
std::expected<Command, ArgsError> parseArgs(const std::vector<std::string>& args, const EnvLookup& env);

// What --help shows.
std::string usageText();

}  // namespace orvane::emulator
