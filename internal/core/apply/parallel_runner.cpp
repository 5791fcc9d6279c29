#include "internal/core/apply/parallel_runner.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace orvane::apply {

void runEach(std::size_t n, std::size_t gate, const std::function<void(std::size_t)>& run) {
    if (gate < 2 || n < 2) {
        for (std::size_t i = 0; i < n; ++i) run(i);
        return;
    }
    // A few workers take the indices in order, so no more than the gate run at once and no
    // thread waits idle for its turn.
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < n;) run(i);
    };
    std::vector<std::jthread> workers;
    const std::size_t count = std::min(gate, n);
    try {
        for (std::size_t k = 0; k < count; ++k) workers.emplace_back(worker);
    } catch (const std::system_error&) {
        // No thread to be had: whatever is left runs here.
        if (workers.empty()) worker();
    }
}

}  // namespace orvane::apply
