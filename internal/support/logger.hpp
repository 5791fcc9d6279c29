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

// Writes line to standard error behind the local date and time and a blank, adding a line
// feed when missing, in one write, so that lines of several threads never mix. While a
// LineHold lives on the calling thread, the line goes into the hold instead.
void writeLogLine(std::string_view line);

// Keeps the log lines of its thread while it lives, for work done a few at a time whose
// lines must read as if it had been done one after another: the caller writes them out in
// that order (writeStderr), or drops them with work that counts as never done.
class LineHold {
public:
    LineHold();
    ~LineHold();
    LineHold(const LineHold&) = delete;
    LineHold& operator=(const LineHold&) = delete;

    std::string take() { return std::move(lines_); }

private:
    friend void writeLogLine(std::string_view line);
    std::string lines_;
    LineHold* outer_;
};

// Writes each line with writeLogLine. Safe from several threads.
class StdLogger final : public Logger {
public:
    void Printf(std::string_view line) override;
};

}  // namespace orvane::support
