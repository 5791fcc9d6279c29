#pragma once
// Progress lines: a Logger takes whole formatted lines.

#include <string>
#include <string_view>

namespace orvane::support {

class Logger {
public:
    virtual ~Logger() = default;
    // One formatted line (a trailing line feed is optional).
    virtual void Printf(std::string_view line) = 0;
};

// The local date and time as "2006/01/02 15:04:05".
std::string localTimestamp();

// Writes each line to standard error behind the local date and time and a blank,
// adding a line feed when missing, each line in one write. Safe from several threads.
class StdLogger final : public Logger {
public:
    void Printf(std::string_view line) override;
};

}  // namespace orvane::support
