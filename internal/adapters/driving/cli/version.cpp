/*
 * Builds the version text and the command that prints it.
 */
#include "internal/adapters/driving/cli/version.hpp"

#include "internal/support/output.hpp"

#ifndef ORVANE_VERSION
#error "ORVANE_VERSION comes from the project's version in CMake"
#endif

namespace orvane::cli {

// Adjacent literals are joined at compile time, so the pointer stays valid for the whole run and
// must not be freed.
const char* versionLine() { return "orvane " ORVANE_VERSION; }

std::unique_ptr<cmdline::Command> newVersionCommand() {
    auto c = std::make_unique<cmdline::Command>("version", "Print the version of orvane");
    c->hidden = true;
    c->runsInitializers = false;
    c->action = [](cmdline::Command&, const std::vector<std::string>&) {
        support::writeStdout(std::string(versionLine()) + "\n");
        return 0;
    };
    return c;
}

}  // namespace orvane::cli
