/*
 * Runs a loop on one waiter thread: next gives a signal, 0 when the grace is over or a negative
 * value on failure, and wait passes these to handle, to cut or to its own error check. The
 * setters, called from other threads, leave lists and callbacks under mu_, which handle and cut
 * read under the same lock. handle sets the end of the grace, which next turns into a timeout and
 * cut clears. The destructor ends the loop with a signal of its own.
 */
#include "internal/adapters/driving/cli/interrupt.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>

#include "internal/support/output.hpp"

namespace orvane::cli {
namespace {

// Sent by the guard itself to end the waiter; a queued signal from our own process with this
// value cannot be mistaken for the operator's.
constexpr int kWakeCookie = 0x6f72766e;

}  // namespace

// The separator depends on the text so far, not on the position: {"a", "b"} gives "a, b", while an
// empty first item adds nothing, so {"", "a"} gives "a". No items give an empty string.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

InterruptGuard::InterruptGuard(support::Context deployment) : deployment_(std::move(deployment)) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    // Must come before the thread is started, which inherits the mask. An unblocked signal could
    // take its default action and end the process instead of waiting for sigwaitinfo.
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    waiter_ = std::thread([this] { wait(); });
}

InterruptGuard::~InterruptGuard() {
    sigval value{};
    value.sival_int = kWakeCookie;
    pthread_sigqueue(waiter_.native_handle(), SIGTERM, value);
    waiter_.join();
    // Only after the join: until then a new signal stays blocked, and one still pending takes its
    // former effect here.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void InterruptGuard::deploymentStarted() {
    std::lock_guard lock(mu_);
    deploying_ = true;
}

// Each report replaces both lists whole. Even an empty left gives left_ a value, and that alone
// marks the rollback as started.
void InterruptGuard::rollbackLeft(const std::vector<std::string>& left, const std::vector<std::string>& missing) {
    std::lock_guard lock(mu_);
    left_ = left;
    missing_ = missing;
}

// handle calls count on the waiter thread with mu_ held, so it must not call back into this guard:
// the mutex is not recursive.
void InterruptGuard::countInFlight(std::function<int()> count) {
    std::lock_guard lock(mu_);
    inFlight_ = std::move(count);
}

// Has to be set before the first signal, since only that signal starts a grace, and only when
// calls_ is there.
void InterruptGuard::cutAfterGrace(std::shared_ptr<CountedPlatform> calls) {
    std::lock_guard lock(mu_);
    calls_ = std::move(calls);
}

void InterruptGuard::secondSignalWords(std::function<std::string()> words) {
    std::lock_guard lock(mu_);
    secondWords_ = std::move(words);
}

std::optional<std::vector<std::string>> InterruptGuard::rollbackRemaining() {
    std::lock_guard lock(mu_);
    return left_;
}

void InterruptGuard::wait() {
    for (;;) {
        siginfo_t info{};
        int sig = next(info);
        if (sig == 0) {
            cut();
            continue;
        }
        if (sig < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A kill from a shell carries SI_USER, not SI_QUEUE, and so goes on to handle.
        if (info.si_code == SI_QUEUE && info.si_pid == getpid() && info.si_value.sival_int == kWakeCookie) return;
        handle(sig);
    }
}

int InterruptGuard::next(siginfo_t& info) {
    std::optional<support::Context::Clock::time_point> until;
    {
        // The deadline is copied and the lock dropped before waiting; held across the wait, it
        // would block every setter until a signal came.
        std::lock_guard lock(mu_);
        until = graceEnds_;
    }
    if (!until) return sigwaitinfo(&signals_, &info);
    const auto left = *until - support::Context::Clock::now();
    if (left <= left.zero()) return 0;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
    // timespec wants whole seconds and a rest below one second: 4.25s left becomes 4 and
    // 250000000.
    const timespec ts{static_cast<time_t>(secs.count()),
                      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - secs).count())};
    const int sig = sigtimedwait(&signals_, &info, &ts);
    // EAGAIN is the timeout itself, so it means the end of the grace and not an error.
    if (sig < 0 && errno == EAGAIN) return 0;
    return sig;
}

void InterruptGuard::cut() {
    std::lock_guard lock(mu_);
    // Without the reset next would find the deadline passed each time, and the loop would spin and
    // take no more signals.
    graceEnds_.reset();
    const CountedPlatform::Cut c = calls_->cut();
    if (c.calls == 0) return;
    std::string line = "Cut " + std::to_string(c.calls) + " operations still in flight " +
                       std::to_string(kInterruptGrace.count()) + "s after the interrupt";
    if (!c.changes.empty()) line += ": " + joined(c.changes);
    support::writeStderr(line + "\n");
}

// The platform calls under way, which a second signal leaves with their outcome unknown.
std::string InterruptGuard::inFlightWords() {
    // Called with mu_ held by handle. The text begins with its own line break, so it can be
    // appended even when empty.
    if (!calls_) return {};
    const auto changes = calls_->changesInFlight();
    if (changes.empty()) return {};
    return "\nIn flight, outcome unknown: " + joined(changes);
}

void InterruptGuard::handle(int sig) {
    // Held to the end: the main thread cannot start the deployment while a signal ends the run.
    std::lock_guard lock(mu_);
    if (!deploying_) support::writeStderrAndEnd("Interrupted: nothing was changed on the platform\n", exitStatusFor(sig));
    // Zero means that no signal has been handled yet, so this branch runs once. Later signals fall
    // through to the last words below.
    if (signal_.load() == 0) {
        signal_.store(sig);
        deployment_.cancel();
        // A rollback under way is not cut: its calls have their deadline, and a second signal ends it.
        if (calls_ && !left_) {
            calls_->mark();
            graceEnds_ = support::Context::Clock::now() + kInterruptGrace;
        }
        if (inFlight_)
            support::writeStderr("Interrupt received: waiting for " + std::to_string(inFlight_()) +
                                 " operations in flight, then rolling back\n");
        return;
    }
    // The words set for runs without a rollback come first. Otherwise the lists decide: no left_
    // means not started, both empty means finished, and one or both filled names just those.
    std::string words;
    if (secondWords_)
        words = secondWords_();
    else if (!left_)
        words = "Interrupted again before the rollback started: what this run created may be left on the platform";
    else if (left_->empty() && missing_.empty())
        words = "Interrupted again at the end of the rollback: nothing this run created is left on the platform";
    else if (missing_.empty())
        words = "Interrupted again during the rollback: these may be left on the platform: " + joined(*left_);
    else if (left_->empty())
        words = "Interrupted again during the rollback: these may be missing from the platform: " + joined(missing_);
    else
        words = "Interrupted again during the rollback: these may be left on the platform: " + joined(*left_) +
                "; these may be missing from it: " + joined(missing_);
    support::writeStderrAndEnd(words + inFlightWords() + "\n", exitStatusFor(sig));
}

}  // namespace orvane::cli
