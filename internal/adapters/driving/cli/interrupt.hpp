#pragma once
// SIGINT and SIGTERM during one apply run. A waiter thread takes them with sigwait, so no work
// happens in a signal handler. Before the deployment starts a signal ends the process at once:
// only reads were made. While it runs, the first signal cancels the run's context (the manager
// then stops starting actions and rolls back); the calls then under way get a grace to end,
// after which they are cut, so that a platform that never answers cannot hold the run. A second
// signal ends the process at once, naming what the rollback had not yet removed and the calls
// whose outcome is unknown.

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/adapters/driving/cli/counted_platform.hpp"
#include "internal/support/context.hpp"

namespace orvane::cli {

// How long the calls under way at the first signal may still take before they are cut.
inline constexpr std::chrono::seconds kInterruptGrace{5};

class InterruptGuard {
public:
    // Blocks both signals in the calling thread, which every thread started later inherits, and
    // starts the waiter. Make it before any other thread exists.
    explicit InterruptGuard(support::Context deployment);
    // Stops the waiter and restores the signal mask.
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // From here on the first signal cancels the deployment's context instead of ending the run.
    void deploymentStarted();
    // How many platform calls are under way, for the words that acknowledge the first signal.
    void countInFlight(std::function<int()> count);
    // The run's platform calls: those still under way kInterruptGrace after the first signal are
    // cut (unless the signal came once the rollback had begun), and a second signal names those
    // that change the platform.
    void cutAfterGrace(std::shared_ptr<CountedPlatform> calls);
    // What the rollback still has to remove and to put back, as the resource manager reports it.
    void rollbackLeft(const std::vector<std::string>& left, const std::vector<std::string>& missing);
    // What the rollback reported as still on the platform when it last took a step; none when
    // no rollback started.
    std::optional<std::vector<std::string>> rollbackRemaining();
    // For runs that roll nothing back: what a second signal says in place of the rollback's
    // words, asked when it comes (on the waiter's thread).
    void secondSignalWords(std::function<std::string()> words);
    // The signal that interrupted the deployment, or 0.
    int interruptedBy() const { return signal_.load(); }

private:
    void wait();
    // The next signal, or 0 once the grace has run out (the calls are then cut).
    int next(siginfo_t& info);
    void handle(int sig);
    void cut();
    std::string inFlightWords();

    sigset_t signals_{};
    sigset_t previous_{};
    support::Context deployment_;
    std::mutex mu_;  // guards the phase and the rollback's list, and the waiter's last words
    bool deploying_ = false;
    std::optional<std::vector<std::string>> left_;  // none: the rollback has not started
    std::vector<std::string> missing_;
    std::function<int()> inFlight_;
    std::function<std::string()> secondWords_;
    std::shared_ptr<CountedPlatform> calls_;
    std::optional<support::Context::Clock::time_point> graceEnds_;  // set from the first signal to the cut
    std::atomic<int> signal_{0};
    std::thread waiter_;
};

// "a, b, c".
std::string joined(const std::vector<std::string>& items);

// The exit status of a process ended by a signal as a shell reports it: 130 for SIGINT, 143 for SIGTERM.
inline int exitStatusFor(int sig) { return 128 + sig; }

}  // namespace orvane::cli
