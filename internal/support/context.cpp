/*
 * Keeps cancellation as a tree of shared states, to which contexts are handles. A parent holds
 * weak links to its children, and canceling walks down them, waking sleepers through each state's
 * condition variable. Deadlines need no timer: a child copies its parent's when it is made, and it
 * is compared with the clock when asked or slept on.
 */
#include "internal/support/context.hpp"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace orvane::support {

struct Context::State {
    std::mutex mu;
    std::condition_variable cv;
    bool canceled = false;
    std::optional<Clock::time_point> deadline;
    std::vector<std::weak_ptr<State>> children;
};

namespace {

// The flag and the list are taken under the lock, which is released before the recursion, so no
// two states are locked at once. A repeated cancel returns at the flag.
void cancelState(const std::shared_ptr<Context::State>& s) {
    std::vector<std::weak_ptr<Context::State>> children;
    {
        std::lock_guard lock(s->mu);
        if (s->canceled) return;
        s->canceled = true;
        children.swap(s->children);
    }
    s->cv.notify_all();
    for (auto& w : children)
        if (auto c = w.lock()) cancelState(c);
}

// now + d, held at the clock's ends instead of overflowing (a huge timeout means "never").
Context::Clock::time_point after(std::chrono::nanoseconds d) {
    using TP = Context::Clock::time_point;
    const auto now = Context::Clock::now();
    const auto d2 = std::chrono::duration_cast<TP::duration>(d);
    // Compared by subtraction, since now + d2 could itself overflow: with now 100, a maximum of
    // 1000 and d2 950, 100 > 50 gives the maximum.
    if (d2 > TP::duration::zero() && now > TP::max() - d2) return TP::max();
    if (d2 < TP::duration::zero() && now < TP::min() - d2) return TP::min();
    return now + d2;
}

Context::Clock::time_point earlier(std::optional<Context::Clock::time_point> a, Context::Clock::time_point b) {
    return a && *a < b ? *a : b;
}

}  // namespace

Context Context::Background() { return Context(std::make_shared<State>()); }

Context Context::WithCancel() const {
    auto child = std::make_shared<State>();
    bool parentCanceled;
    {
        std::lock_guard lock(state_->mu);
        child->deadline = state_->deadline;
        parentCanceled = state_->canceled;
        if (!parentCanceled) {
            // Drop children that are gone, so a long-lived parent does not pile them up.
            auto& kids = state_->children;
            // Sweeps only when the next push would have to grow the vector, not on every call.
            if (kids.size() == kids.capacity()) std::erase_if(kids, [](const auto& w) { return w.expired(); });
            kids.push_back(child);
        }
    }
    // Needs no lock: this child was not linked to the parent, so no other thread can reach it yet.
    if (parentCanceled) child->canceled = true;
    return Context(child);
}

Context Context::WithTimeout(std::chrono::nanoseconds timeout) const {
    Context c = WithCancel();
    c.state_->deadline = earlier(c.state_->deadline, after(timeout));
    return c;
}

void Context::cancel() const { cancelState(state_); }

bool Context::done() const { return err().has_value(); }

std::optional<Error> Context::err() const {
    std::lock_guard lock(state_->mu);
    if (state_->canceled) return Canceled();
    if (state_->deadline && Clock::now() >= *state_->deadline) return DeadlineExceeded();
    return std::nullopt;
}

std::optional<Context::Clock::time_point> Context::deadline() const {
    std::lock_guard lock(state_->mu);
    return state_->deadline;
}

bool Context::sleepFor(std::chrono::nanoseconds d) const {
    const auto until = after(d);
    std::unique_lock lock(state_->mu);
    const auto end = earlier(state_->deadline, until);
    state_->cv.wait_until(lock, end, [&] { return state_->canceled; });
    if (state_->canceled) return false;
    // A deadline later than until does not fail the wait, even if it has passed by now; one equal
    // to until does.
    return !(state_->deadline && Clock::now() >= *state_->deadline && *state_->deadline <= until);
}

const Error& Context::Canceled() {
    static const Error e = Error::make("context canceled");
    return e;
}

const Error& Context::DeadlineExceeded() {
    static const Error e = Error::make("context deadline exceeded");
    return e;
}

}  // namespace orvane::support
