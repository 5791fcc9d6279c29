#pragma once
// The platform of apply and destroy: made by the wiring from their own flags and ZUMIRA_*
// variables, not from the entry's settings.

#include <memory>
#include <optional>

#include "internal/settings/settings.hpp"
#include "internal/support/logger.hpp"
#include "internal/wiring/platform.hpp"

namespace orvane::cli {

// Announces the kind of authentication and makes the client; without credentials, none, once
// the logger has said what is missing.
// quietTransport: the logger gets no lines of the transport (--quiet).
std::optional<wiring::Repositories> makeClient(const settings::Settings& s, const std::shared_ptr<support::Logger>& logger,
                                               bool quietTransport = false);

}  // namespace orvane::cli
