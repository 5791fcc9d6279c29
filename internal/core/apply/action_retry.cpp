#include "internal/core/apply/action_retry.hpp"

#include "internal/core/apply/create_check.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace orvane::apply {

std::optional<support::Error> retryAction(const support::Context& ctx, const StrategyConfig& config,
                                          const Attempt& attempt) {
    const std::int64_t maxRetries = std::max<std::int64_t>(config.MaxRetries, 0);
    // The attempts are over without an answer of success: a lost one may still have created it.
    auto giveUp = [&](support::Error e) -> std::optional<support::Error> {
        if (attempt.followUp && attempt.followUp->createdAfterAll()) {
            attempt.foundAsSent();
            return std::nullopt;
        }
        return e;
    };
    std::optional<support::Error> last;
    for (std::int64_t n = 0;; ++n) {
        if (n > maxRetries) return giveUp(support::wrap(fmt::format("failed after {} attempts", maxRetries + 1), *last));
        if (auto e = ctx.err()) return giveUp(*e);
        if (n > 0) {
            attempt.retrying(n);
            if (!ctx.sleepFor(config.RetryDelay)) return giveUp(ctx.err().value_or(support::Context::Canceled()));
        }
        auto st = attempt.run();
        if (st) return std::nullopt;
        last = st.error();
        if (attempt.followUp) {
            switch (attempt.followUp->afterFailure(*last)) {
                case CreateFollowUp::Next::Created:
                    attempt.foundAsSent();
                    return std::nullopt;
                case CreateFollowUp::Next::Conflict:
                    return *attempt.followUp->conflict();
                case CreateFollowUp::Next::Repeat:
                    break;
            }
        }
        // Once the run has ended nothing is repeated, so the failure is not announced as one that will be.
        if (n < maxRetries && !ctx.done()) attempt.failed(*last);
    }
}

}  // namespace orvane::apply
