#pragma once
// What the app and instance commands share: a leaf command that runs one action, and the
// one line an action prints when its service call fails.

#include <memory>
#include <string>
#include <string_view>

#include "internal/adapters/driving/cli/commands.hpp"
#include "internal/support/error.hpp"

namespace orvane::cli {

// Prints the line and gives the failing status. toStderr: standard output is kept for a
// document (--output json).
int failWith(const std::string& line, bool toStderr = false);

// One action's service call: each failure is one line that begins with what it was doing
// ("Error creating app").
class ServiceCall {
public:
    explicit ServiceCall(std::string doing, bool toStderr = false) : doing_(std::move(doing)), toStderr_(toStderr) {}

    int fail(std::string_view text) const;
    int fail(const support::Error& err) const { return fail(err.text()); }
    // The run has no such service ("app", "app instance").
    int noService(std::string_view service) const;
    // A call that only succeeds or fails: success prints its line.
    int finish(const support::Status& st, std::string_view success) const;

private:
    std::string doing_;
    bool toStderr_;
};

// A command whose action is act(run); its flags are the caller's to add.
std::unique_ptr<cmdline::Command> leafCommand(Run& run, const char* name, const char* shortText, int (*act)(Run&));

}  // namespace orvane::cli
