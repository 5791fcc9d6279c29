#pragma once

#include <cstddef>
#include <functional>

namespace orvane::apply {

// How many instance actions of one phase, or instance queries, run at once unless told
// otherwise (whatever the manager's parallel limit): the one default of every such gate.
inline constexpr std::size_t kDefaultParallelism = 5;

// Runs run(0) .. run(n-1): in parallel on at most `gate` threads of their own, taken in index
// order, when the gate is above one and there are two or more; otherwise in order on this thread.
// Returns once all have finished. Each run(i) must touch only what belongs to index i.
void runEach(std::size_t n, std::size_t gate, const std::function<void(std::size_t)>& run);

}  // namespace orvane::apply
