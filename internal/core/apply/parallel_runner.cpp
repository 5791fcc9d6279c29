#include "internal/core/apply/parallel_runner.hpp"

#include <latch>
#include <semaphore>
#include <system_error>
#include <thread>
#include <vector>

namespace orvane::apply {

void runEach(std::size_t n, bool parallel, const std::function<void(std::size_t)>& run) {
    if (!parallel || n < 2) {
        for (std::size_t i = 0; i < n; ++i) run(i);
        return;
    }
    std::counting_semaphore<kActionGate> gate(kActionGate);
    std::latch finished(static_cast<std::ptrdiff_t>(n));
    auto work = [&](std::size_t i) {
        gate.acquire();
        run(i);
        gate.release();
        finished.count_down();
    };
    std::vector<std::jthread> threads;
    threads.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        try {
            threads.emplace_back(work, i);
        } catch (const std::system_error&) {
            // No thread to be had: this action runs here, still behind the gate.
            work(i);
        }
    }
    finished.wait();
}

}  // namespace orvane::apply
