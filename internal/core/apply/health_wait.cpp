/*
 * Polls a set of instances in rounds until all are ready, one reports a failed state, the time-out
 * passes or the context ends. WaitReady owns the loop and its schedule; query asks about the
 * pending instances in parallel and returns a Round whose slots line up with the pending list.
 * Ready instances drop out, so later rounds ask less. The members are set only in the constructor,
 * and the progress of a wait lives in WaitReady's locals.
 */
#include "internal/core/apply/health_wait.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "internal/core/apply/parallel_runner.hpp"
#include "internal/core/domain/errors.hpp"

namespace orvane::apply {

using support::Context;
using support::Duration;
using support::Status;

namespace {

class SteadyClock final : public WaitClock {
public:
    TimePoint now() const override { return Context::Clock::now(); }
    bool sleepFor(const Context& ctx, Duration d) const override { return ctx.sleepFor(d); }
};

std::string where(const WaitedInstance& w) {
    return fmt::format("{} on {}:{} ({})", w.key.Name, w.key.CloudletKey.Organization, w.key.CloudletKey.Name, w.region);
}

// Truncates: 3.9 s is printed as 3.
std::int64_t wholeSeconds(Duration d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); }

}  // namespace

std::shared_ptr<const WaitClock> SteadyWaitClock() {
    // Holds no state, so one instance serves every caller; a function-local static is initialised
    // once even if several threads ask first.
    static const auto clock = std::make_shared<const SteadyClock>();
    return clock;
}

bool isReadyState(std::string_view state) { return state == "Ready"; }

// A case-sensitive match on the end of the text, so "ErrorRecovery" and "failed" do not count as
// failures.
bool isFailedState(std::string_view state) { return state.ends_with("Error") || state.ends_with("Failed"); }

HealthWait::HealthWait(std::shared_ptr<ports::AppInstanceRepository> repo, HealthWaitOptions opts,
                       std::function<void(const std::string&)> say, std::shared_ptr<const WaitClock> clock)
    : repo_(std::move(repo)), opts_(opts), say_(std::move(say)), clock_(std::move(clock)) {
    // Intervals of nothing would spin.
    const Duration least = std::chrono::milliseconds(1);
    opts_.FirstInterval = std::max(opts_.FirstInterval, least);
    // Must follow the line above, since the raised first interval is the lower bound here: a first
    // interval of 10 min lifts a maximum of 10 s to 10 min.
    opts_.MaxInterval = std::max(opts_.MaxInterval, opts_.FirstInterval);
    // A step of zero would keep the catch-up loop in WaitReady from ever ending.
    opts_.ProgressEvery = std::max(opts_.ProgressEvery, least);
}

// What one round of queries saw of each pending instance (by its place in `pending`): its state,
// or why none is known. Each query's thread writes its own slots.
struct HealthWait::Round {
    std::vector<std::string> seen;
    // char rather than bool: vector<bool> packs its elements into shared words, so threads writing
    // neighbouring slots would race.
    std::vector<char> ready, failed;
};

HealthWait::Round HealthWait::query(const Context& ctx, const std::vector<WaitedInstance>& instances,
                                    const std::vector<std::size_t>& pending, WaitClock::TimePoint deadline) const {
    const std::size_t n = pending.size();
    Round r{std::vector<std::string>(n), std::vector<char>(n), std::vector<char>(n)};
    // The round at the time-out itself still gets a moment to be answered.
    const Duration left = std::max<Duration>(deadline - clock_->now(), std::chrono::seconds(2));
    // Set once for the round, so queries waiting for a free slot use up the same allowance. With a
    // QueryTimeout of 30 s and 12 s left it is 12 s; at the deadline it is 2 s.
    const Context q = ctx.WithTimeout(std::min(opts_.QueryTimeout, left));
    runEach(n, opts_.MaxInFlight, [&](std::size_t i) {
        const WaitedInstance& w = instances[pending[i]];
        auto shown = repo_->ShowAppInstance(q, w.region, w.key);
        if (!shown) {
            // ready and failed stay 0 here, so the instance remains pending; the text is kept for
            // the time-out message.
            r.seen[i] = domain::IsNotFoundError(shown.error()) ? "not found" : "unknown: " + shown.error().text();
            return;
        }
        r.seen[i] = shown->State.empty() ? "no state" : "state " + shown->State;
        r.ready[i] = isReadyState(shown->State);
        r.failed[i] = isFailedState(shown->State);
    });
    return r;
}

Status HealthWait::WaitReady(const Context& ctx, const std::vector<WaitedInstance>& instances) const {
    const auto start = clock_->now();
    const auto deadline = start + opts_.Timeout;
    auto nextRound = start;
    auto nextProgress = start + opts_.ProgressEvery;
    Duration interval = opts_.FirstInterval;
    // Indexes into `instances`, in their original order.
    std::vector<std::size_t> pending(instances.size());
    for (std::size_t i = 0; i < pending.size(); ++i) pending[i] = i;

    for (;;) {
        if (auto e = ctx.err()) return support::fail(*e);
        auto now = clock_->now();
        // The deadline forces a last round even when the next one is due later.
        if (now >= nextRound || now >= deadline) {
            const Round r = query(ctx, instances, pending, deadline);
            // Checked before reading the round, because queries cut short by the context would
            // otherwise pass for "unknown" states.
            if (auto e = ctx.err()) return support::fail(*e);
            // Read again because the queries took time; the next interval counts from the end of
            // this round.
            now = clock_->now();
            std::vector<std::string> failures, waiting;
            std::vector<std::size_t> still;
            for (std::size_t i = 0; i < pending.size(); ++i) {
                const WaitedInstance& w = instances[pending[i]];
                if (r.ready[i]) {
                    say_(fmt::format("Instance {} on {}:{} is ready ({}s elapsed)", w.key.Name,
                                     w.key.CloudletKey.Organization, w.key.CloudletKey.Name, wholeSeconds(now - start)));
                    continue;
                }
                if (r.failed[i]) failures.push_back(fmt::format("instance {} reports {}", where(w), r.seen[i]));
                waiting.push_back(fmt::format("{}: {}", where(w), r.seen[i]));
                still.push_back(pending[i]);
            }
            pending = std::move(still);
            // Tested only after the whole round is read, so the error names every instance that
            // failed in it, and ahead of the time-out.
            if (!failures.empty()) return support::fail(fmt::format("{}", fmt::join(failures, "; ")));
            if (pending.empty()) return {};
            if (now >= deadline)
                return support::fail(fmt::format("{} instances not ready after {}: {}", pending.size(),
                                                 support::formatDuration(opts_.Timeout), fmt::join(waiting, "; ")));
            nextRound = now + interval;
            // From 1 s with a maximum of 10 s, the gaps are 1, 2, 4, 8, 10, 10 s.
            interval = std::min(interval * 2, opts_.MaxInterval);
        }
        // Marks missed during a slow round yield one line, not several: with marks every 10 s,
        // reaching 25 s with the 10 s mark open prints once and moves on to 30 s.
        if (now >= nextProgress) {
            say_(fmt::format("Waiting for {} instances to be ready ({}s elapsed)", pending.size(), wholeSeconds(now - start)));
            while (nextProgress <= now) nextProgress += opts_.ProgressEvery;
        }
        // At 7 s, with a round due at 15 s, progress at 10 s and the deadline at 12 s, this wakes
        // at 10 s and then at 12 s.
        const auto wake = std::min({nextRound, nextProgress, deadline});
        if (wake > now && !clock_->sleepFor(ctx, wake - now)) return support::fail(ctx.err().value_or(Context::Canceled()));
    }
}

}  // namespace orvane::apply
