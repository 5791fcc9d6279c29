/*
 * Turns the outcome of a run into a RunEnd and later into standard error lines and an exit status;
 * failures made here carry status 1.
 */
#include "internal/adapters/driving/cli/run_end.hpp"

#include "internal/support/output.hpp"

namespace orvane::cli {

RunEnd failed(support::Error e) { return {1, std::move(e), {}}; }

RunEnd failed(std::string_view step, const support::Error& cause) { return failed(support::wrap(step, cause)); }

int finish(const RunEnd& end) {
    if (end.error) support::writeStderr("Error: " + end.error->text() + "\n");
    if (!end.note.empty()) support::writeStderr(end.note + "\n");
    return end.status;
}

}  // namespace orvane::cli
