// The instance queries, one after another or a few at a time. Answers are placed by target
// index, so the planner walks them in file order either way and sees the same outcome; the
// log lines of each query are held and written in file order too, so that they read as those
// of queries made one after another.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "internal/core/apply/parallel_runner.hpp"
#include "internal/core/apply/state_queries.hpp"
#include "internal/support/logger.hpp"
#include "internal/support/output.hpp"

namespace orvane::apply {
namespace {

bool stopsPlanning(const InstanceAnswer& a) { return a && !a->has_value() && !isResourceNotFoundError(a->error()); }

// Writes the held lines of each query once all before it are written, up to the first query
// that stops planning: the lines of those after it go with their answers.
class LinesInOrder {
public:
    explicit LinesInOrder(std::size_t n) : held_(n) {}

    // stop is read under the lock: a query that stops planning sets it before it is done.
    void done(std::size_t i, std::string lines, const std::atomic<std::size_t>& stop) {
        std::lock_guard lock(mu_);
        held_[i] = std::move(lines);
        const std::size_t last = stop.load();
        for (; next_ < held_.size() && next_ <= last && held_[next_]; ++next_) support::writeStderr(*held_[next_]);
    }

private:
    std::mutex mu_;
    std::vector<std::optional<std::string>> held_;
    std::size_t next_ = 0;
};

}  // namespace

std::vector<InstanceAnswer> queryInstanceStates(const support::Context& ctx, ports::AppInstanceRepository& repo,
                                                const std::vector<InstanceState>& desired, support::Duration timeout,
                                                std::size_t gate) {
    std::vector<InstanceAnswer> answers(desired.size());
    // Once a query has failed, no target after it is started, while those before it still
    // finish, since an earlier failure would decide instead.
    std::atomic<std::size_t> firstStop{SIZE_MAX};
    LinesInOrder lines(desired.size());
    const bool parallel = gate > 1;
    runEach(desired.size(), gate, [&](std::size_t i) {
        if (i > firstStop.load()) return;
        std::optional<support::LineHold> hold;
        if (parallel) hold.emplace();
        answers[i] = getCurrentInstanceState(ctx, repo, desired[i], timeout);
        if (stopsPlanning(answers[i])) {
            std::size_t seen = firstStop.load();
            while (i < seen && !firstStop.compare_exchange_weak(seen, i)) {
            }
        }
        if (hold) lines.done(i, hold->take(), firstStop);
    });
    return answers;
}

}  // namespace orvane::apply
