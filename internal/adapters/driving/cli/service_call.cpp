/*
 * Gives actions one way to report: a failure becomes a line beginning with what was being done,
 * and status 1; success becomes the caller's text and 0.
 */
#include "internal/adapters/driving/cli/service_call.hpp"

#include "internal/support/output.hpp"

namespace orvane::cli {

int failWith(const std::string& line, bool toStderr) {
    (toStderr ? support::writeStderr : support::writeStdout)(line + "\n");
    return 1;
}

int ServiceCall::fail(std::string_view text) const { return failWith(doing_ + ": " + std::string(text), toStderr_); }

int ServiceCall::noService(std::string_view service) const {
    return fail("the " + std::string(service) + " service is not available");
}

// The success text is written as given, so the caller supplies its line end.
int ServiceCall::finish(const support::Status& st, std::string_view success) const {
    if (!st) return fail(st.error());
    support::writeStdout(success);
    return 0;
}

// The action keeps a reference to run, which must outlive the command.
std::unique_ptr<cmdline::Command> leafCommand(Run& run, const char* name, const char* shortText, int (*act)(Run&)) {
    auto c = std::make_unique<cmdline::Command>(name, shortText);
    c->action = [&run, act](cmdline::Command&, const std::vector<std::string>&) { return act(run); };
    return c;
}

}  // namespace orvane::cli
