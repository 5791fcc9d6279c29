#pragma once
// The one place that writes the process's standard output and standard error.

#include <string_view>

namespace orvane::support {

// Each call is one write(2) (repeated only for partial writes) under a lock, so lines never mix.
void writeStdout(std::string_view text);
void writeStderr(std::string_view text);

// The process's last words: writes text on standard error and ends every thread at once with
// this status, holding both streams so that no other thread's line can follow.
[[noreturn]] void writeStderrAndEnd(std::string_view text, int status);

}  // namespace orvane::support
