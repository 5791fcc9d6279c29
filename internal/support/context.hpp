#pragma once
// Cancellation and an optional deadline, passed first to every platform call.

#include <chrono>
#include <memory>
#include <optional>

#include "internal/support/error.hpp"

namespace orvane::support {

class Context {
public:
    using Clock = std::chrono::steady_clock;

    // A context that never ends.
    static Context Background();

    // A child that ends when this one ends or when cancel() is called on it.
    Context WithCancel() const;
    // A child whose deadline is the earlier of this one's and now + timeout.
    Context WithTimeout(std::chrono::nanoseconds timeout) const;

    // Ends this context and every child made from it. Safe from any thread.
    void cancel() const;

    bool done() const;
    // "context canceled" or "context deadline exceeded" once ended; these are
    // shared errors, comparable with Error::is against Canceled()/DeadlineExceeded().
    std::optional<Error> err() const;
    std::optional<Clock::time_point> deadline() const;

    // Waits for d or until the context ends. True when the whole wait passed.
    bool sleepFor(std::chrono::nanoseconds d) const;

    static const Error& Canceled();
    static const Error& DeadlineExceeded();

    struct State;

private:
    explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
};

}  // namespace orvane::support
