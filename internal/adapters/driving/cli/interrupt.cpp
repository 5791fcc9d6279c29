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
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    waiter_ = std::thread([this] { wait(); });
}

InterruptGuard::~InterruptGuard() {
    sigval value{};
    value.sival_int = kWakeCookie;
    pthread_sigqueue(waiter_.native_handle(), SIGTERM, value);
    waiter_.join();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void InterruptGuard::deploymentStarted() {
    std::lock_guard lock(mu_);
    deploying_ = true;
}

void InterruptGuard::rollbackLeft(const std::vector<std::string>& left, const std::vector<std::string>& missing) {
    std::lock_guard lock(mu_);
    left_ = left;
    missing_ = missing;
}

void InterruptGuard::countInFlight(std::function<int()> count) {
    std::lock_guard lock(mu_);
    inFlight_ = std::move(count);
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
        int sig = sigwaitinfo(&signals_, &info);
        if (sig < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (info.si_code == SI_QUEUE && info.si_pid == getpid() && info.si_value.sival_int == kWakeCookie) return;
        handle(sig);
    }
}

void InterruptGuard::handle(int sig) {
    // Held to the end: the main thread cannot start the deployment while a signal ends the run.
    std::lock_guard lock(mu_);
    if (!deploying_) support::writeStderrAndEnd("Interrupted: nothing was changed on the platform\n", exitStatusFor(sig));
    if (signal_.load() == 0) {
        signal_.store(sig);
        deployment_.cancel();
        if (inFlight_)
            support::writeStderr("Interrupt received: waiting for " + std::to_string(inFlight_()) +
                                 " operations in flight, then rolling back\n");
        return;
    }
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
    support::writeStderrAndEnd(words + "\n", exitStatusFor(sig));
}

}  // namespace orvane::cli
