/*
 * Rebuilds the caller's deadline on a fresh Background context as the time left, which is negative
 * once that deadline has passed.
 */
#include "internal/core/apply/request_context.hpp"

namespace orvane::apply {

support::Context requestContext(const support::Context& ctx) {
    const auto deadline = ctx.deadline();
    if (!deadline) return support::Context::Background();
    return support::Context::Background().WithTimeout(*deadline - support::Context::Clock::now());
}

}  // namespace orvane::apply
