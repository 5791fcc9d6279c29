// The instance queries, one after another or a few at a time. Answers are placed by target
// index, so the planner walks them in file order either way and sees the same outcome.

#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>

#include "internal/core/apply/state_queries.hpp"

namespace orvane::apply {
namespace {

bool stopsPlanning(const InstanceAnswer& a) { return a && !a->has_value() && !isResourceNotFoundError(a->error()); }

}  // namespace

std::vector<InstanceAnswer> queryInstanceStates(const support::Context& ctx, ports::AppInstanceRepository& repo,
                                                const std::vector<InstanceState>& desired, support::Duration timeout,
                                                bool parallel) {
    std::vector<InstanceAnswer> answers(desired.size());
    if (!parallel || desired.size() < 2) {
        for (std::size_t i = 0; i < desired.size(); ++i) {
            answers[i] = getCurrentInstanceState(ctx, repo, desired[i], timeout);
            if (stopsPlanning(answers[i])) break;
        }
        return answers;
    }

    // Targets are taken in file order; once a query has failed, no target after it is started,
    // while those before it still finish, since an earlier failure would decide instead.
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> firstStop{SIZE_MAX};
    auto worker = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= desired.size() || i > firstStop.load()) return;
            answers[i] = getCurrentInstanceState(ctx, repo, desired[i], timeout);
            if (!stopsPlanning(answers[i])) continue;
            std::size_t seen = firstStop.load();
            while (i < seen && !firstStop.compare_exchange_weak(seen, i)) {
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        const std::size_t extra = std::min<std::size_t>(kMaxParallelQueries - 1, desired.size() - 1);
        try {
            for (std::size_t k = 0; k < extra; ++k) helpers.emplace_back(worker);
        } catch (const std::system_error&) {
            // Fewer helpers only means fewer queries at once.
        }
        worker();
    }
    return answers;
}

}  // namespace orvane::apply
