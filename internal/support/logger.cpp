/*
 * Stamps each log line and sends it either to standard error or to the innermost LineHold of the
 * calling thread, found through the thread-local pointer hold.
 */
#include "internal/support/logger.hpp"

#include <ctime>

#include "internal/support/output.hpp"

namespace orvane::support {

std::string localTimestamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    const size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
    return std::string(buf, n);
}

namespace {

thread_local LineHold* hold = nullptr;

}  // namespace

// Holds form a stack through outer_, so they must end in reverse order on the thread that made
// them.
LineHold::LineHold() : outer_(hold) { hold = this; }
LineHold::~LineHold() { hold = outer_; }

void writeLogLine(std::string_view line) {
    std::string out = localTimestamp();
    out.reserve(out.size() + line.size() + 2);
    out += ' ';
    out += line;
    if (line.empty() || line.back() != '\n') out += '\n';
    if (hold != nullptr)
        hold->lines_ += out;
    else
        writeStderr(out);  // one write per line keeps parallel lines whole
}

void StdLogger::Printf(std::string_view line) { writeLogLine(line); }

}  // namespace orvane::support
