#pragma once
// Waiting for created instances to be ready: each is shown until it reports Ready; a state that
// names a failure fails the wait at once, and so does the time-out. Shared by every strategy
// that waits for a set of instances (all of a run, or one batch of them).

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/apply/parallel_runner.hpp"
#include "internal/core/domain/types.hpp"
#include "internal/core/ports/driven/repositories.hpp"
#include "internal/support/context.hpp"
#include "internal/support/duration.hpp"

namespace orvane::apply {

// One instance to wait for.
struct WaitedInstance {
    std::string region;
    domain::AppInstanceKey key;
};

// The time a wait runs on, replaceable so that tests need not wait.
class WaitClock {
public:
    using TimePoint = support::Context::Clock::time_point;
    virtual ~WaitClock() = default;
    virtual TimePoint now() const = 0;
    // Waits d, or until ctx ends; true when the whole wait passed.
    virtual bool sleepFor(const support::Context& ctx, support::Duration d) const = 0;
};
std::shared_ptr<const WaitClock> SteadyWaitClock();

struct HealthWaitOptions {
    support::Duration Timeout = std::chrono::minutes(5);
    // Between two rounds of queries, growing twofold from the first to the largest.
    support::Duration FirstInterval = std::chrono::seconds(1);
    support::Duration MaxInterval = std::chrono::seconds(10);
    support::Duration ProgressEvery = std::chrono::seconds(10);
    support::Duration QueryTimeout = std::chrono::seconds(30);  // one query, at most
    std::size_t MaxInFlight = kDefaultParallelism;              // queries at once
};

// "Ready" exactly.
bool isReadyState(std::string_view state);
// CreateError, or any state ending in Error or Failed: the instance will not become ready.
bool isFailedState(std::string_view state);

class HealthWait {
public:
    // `say` gets the progress lines: one per instance once ready, and a count of those still
    // waited for every ProgressEvery.
    HealthWait(std::shared_ptr<ports::AppInstanceRepository> repo, HealthWaitOptions opts,
               std::function<void(const std::string&)> say,
               std::shared_ptr<const WaitClock> clock = SteadyWaitClock());

    // None once every instance is Ready. An error naming the instances when one reports a failed
    // state, or when some are not ready at the time-out; the context's own error when it ends.
    // Queries run up to MaxInFlight at once; a query that fails is asked again in the next round.
    support::Status WaitReady(const support::Context& ctx, const std::vector<WaitedInstance>& instances) const;

private:
    struct Round;
    Round query(const support::Context& ctx, const std::vector<WaitedInstance>& instances,
                const std::vector<std::size_t>& pending, WaitClock::TimePoint deadline) const;

    std::shared_ptr<ports::AppInstanceRepository> repo_;
    HealthWaitOptions opts_;
    std::function<void(const std::string&)> say_;
    std::shared_ptr<const WaitClock> clock_;
};

}  // namespace orvane::apply
