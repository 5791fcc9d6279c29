// The instance queries, one after another or a few at a time. Answers are placed by target
// index, so the planner walks them in file order either way and sees the same outcome.

#include <atomic>
#include <cstdint>

#include "internal/core/apply/parallel_runner.hpp"
#include "internal/core/apply/state_queries.hpp"

namespace orvane::apply {
namespace {

bool stopsPlanning(const InstanceAnswer& a) { return a && !a->has_value() && !isResourceNotFoundError(a->error()); }

}  // namespace

std::vector<InstanceAnswer> queryInstanceStates(const support::Context& ctx, ports::AppInstanceRepository& repo,
                                                const std::vector<InstanceState>& desired, support::Duration timeout,
                                                bool parallel) {
    std::vector<InstanceAnswer> answers(desired.size());
    // Once a query has failed, no target after it is started, while those before it still
    // finish, since an earlier failure would decide instead.
    std::atomic<std::size_t> firstStop{SIZE_MAX};
    runEach(desired.size(), parallel, [&](std::size_t i) {
        if (i > firstStop.load()) return;
        answers[i] = getCurrentInstanceState(ctx, repo, desired[i], timeout);
        if (!stopsPlanning(answers[i])) return;
        std::size_t seen = firstStop.load();
        while (i < seen && !firstStop.compare_exchange_weak(seen, i)) {
        }
    });
    return answers;
}

}  // namespace orvane::apply
