#pragma once
// The checks and the failure mapping that the services share.

#include <optional>
#include <string>

#include "internal/core/domain/errors.hpp"

namespace orvane::services {

// Only an empty region is missing: it is not trimmed.
std::optional<support::Error> validateRegion(const std::string& region);

// How a not-found failure of one operation reads.
struct NotFoundRule {
    domain::ErrorCode code;
    const char* message;
};

// Maps a repository failure: a not-found one by the rule when there is one, any other to
// INTERNAL_ERROR. Only the repository error's text survives, as details, not as the cause.
support::Error mapFailure(const char* operation, const domain::AppKey& key, const std::string& region,
                          const support::Error& err, std::optional<NotFoundRule> notFound, const char* otherMessage);
support::Error mapFailure(const char* operation, const domain::AppInstanceKey& key, const std::string& region,
                          const support::Error& err, std::optional<NotFoundRule> notFound, const char* otherMessage);

// The refusal of an operation that no service implements.
support::Error notSupported(const char* operation);

}  // namespace orvane::services
