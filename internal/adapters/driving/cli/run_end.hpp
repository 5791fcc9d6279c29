#pragma once
// How a run of apply or destroy ends, once its output is written.

#include <optional>
#include <string>
#include <string_view>

#include "internal/support/error.hpp"

namespace orvane::cli {

// status: 0; 1 with the error line, or without one after the logger has said why; 2 for
// pending changes under --detailed-exitcode; or the status of the signal that ended the run.
struct RunEnd {
    int status = 0;
    std::optional<support::Error> error;  // shown as "Error: ..." on standard error
    std::string note;                     // a line after the error's: what was left or restored
};

RunEnd failed(support::Error e);
RunEnd failed(std::string_view step, const support::Error& cause);

// Writes the error line and the note on standard error and gives the run's exit status.
int finish(const RunEnd& end);

}  // namespace orvane::cli
