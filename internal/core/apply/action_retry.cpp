#include "internal/core/apply/action_retry.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace orvane::apply {

std::optional<support::Error> retryAction(const support::Context& ctx, const StrategyConfig& config,
                                          const Attempt& attempt) {
    const std::int64_t maxRetries = std::max<std::int64_t>(config.MaxRetries, 0);
    std::optional<support::Error> last;
    for (std::int64_t n = 0;; ++n) {
        if (n > maxRetries) return support::wrap(fmt::format("failed after {} attempts", maxRetries + 1), *last);
        if (auto e = ctx.err()) return *e;
        if (n > 0) {
            attempt.retrying(n);
            if (!ctx.sleepFor(config.RetryDelay)) return ctx.err().value_or(support::Context::Canceled());
        }
        auto st = attempt.run();
        if (st) return std::nullopt;
        last = st.error();
        if (n < maxRetries) attempt.failed(*last);
    }
}

}  // namespace orvane::apply
