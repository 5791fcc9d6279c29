#pragma once

#include "internal/support/context.hpp"

namespace orvane::apply {

// The context for one platform call that changes something: it keeps the caller's deadline but
// not its cancellation, so an interruption lets a request already sent finish and its outcome
// is known (a creation cut short could leave an instance that nobody records).
support::Context requestContext(const support::Context& ctx);

}  // namespace orvane::apply
