#pragma once
// One action's attempts: repeated at a fixed delay until one succeeds or the repeats run out.

#include <cstdint>
#include <functional>
#include <optional>

#include "internal/core/apply/types.hpp"
#include "internal/support/context.hpp"

namespace orvane::apply {

class CreateFollowUp;

struct Attempt {
    std::function<support::Status()> run;
    std::function<void(std::int64_t n)> retrying;       // before repeat n (from 1), ahead of its wait
    std::function<void(const support::Error&)> failed;  // after a failed attempt that will be repeated
    // Creates only: what a failed attempt means for its record (after a lost answer a 409 is
    // checked, never repeated), and the line for a lost answer that did create it.
    CreateFollowUp* followUp = nullptr;
    std::function<void()> foundAsSent{};
};

// Tries until one attempt succeeds or config.MaxRetries repeats have failed, config.RetryDelay
// apart; none when one succeeded, else "failed after N attempts: <last error>". Once ctx has
// ended no attempt starts, a first one included, and the error is the context's own. With a
// follow-up, a create that turns out to have been carried out counts as a success, whichever
// way the attempts end, and a conflict ends them at once with its own error.
std::optional<support::Error> retryAction(const support::Context& ctx, const StrategyConfig& config,
                                          const Attempt& attempt);

}  // namespace orvane::apply
