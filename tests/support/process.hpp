#pragma once
// Running the built programs from tests, as a user would: argv, environment, standard input.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when killed (signal or time-out)
    bool timedOut = false;
};

struct RunOptions {
    // Variables to set; a value of std::nullopt removes the variable.
    std::map<std::string, std::optional<std::string>> env;
    bool clearEnv = false;  // start from an empty environment (then only env applies)
    std::string stdinText;
    bool closeStdin = true;  // no standard input at all when stdinText is empty
    std::chrono::milliseconds timeout{20000};
    std::string cwd;
    // Called on a thread of its own once the program runs, with its process id (for example to
    // signal it); run() waits for it before returning.
    std::function<void(pid_t)> whileRunning;
};

// Runs argv[0] (a path) to its end, bounded by the time-out.
RunResult run(const std::vector<std::string>& argv, const RunOptions& opts = {});

// A program left running in the background (a server). Killed when destroyed.
class Background {
public:
    Background(const std::vector<std::string>& argv, const RunOptions& opts = {});
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // The first line the program writes to standard output (without the line feed),
    // waiting at most the time-out. Empty when none came.
    std::string firstLine(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // What it wrote to standard error so far (non-blocking).
    std::string drainStderr();
    // Sends SIGTERM and waits; returns the exit status or -1.
    int stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string outBuf_;
    std::string errBuf_;
};

// Directory of the built binaries (from ORVANE_BIN_DIR, set by the build for each test).
std::string binDir();

}  // namespace orvane::testing
