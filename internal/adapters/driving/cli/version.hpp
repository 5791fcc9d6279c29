#pragma once
// The program's version: the project's, as the build and the package carry it.

#include <memory>

#include "internal/cmdline/command.hpp"

namespace orvane::cli {

// "orvane 0.1.0", without a line feed.
const char* versionLine();

// The "version" command, which prints versionLine(); hidden, so that the command list stays
// as it is.
std::unique_ptr<cmdline::Command> newVersionCommand();

}  // namespace orvane::cli
