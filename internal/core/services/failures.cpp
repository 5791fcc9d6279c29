/*
 * Turns failed checks and repository errors into the domain errors that services return. Both
 * mapFailure overloads pass their key type's error constructor to one template, so apps and
 * instances follow the same rules.
 */
#include "internal/core/services/failures.hpp"

namespace orvane::services {
namespace {

using domain::ErrorCode;

template <class Key, class Make>
support::Error mapWith(Make make, const char* operation, const Key& key, const std::string& region,
                       const support::Error& err, std::optional<NotFoundRule> notFound, const char* otherMessage) {
    // Without a rule, a not-found error falls through to INTERNAL_ERROR. With one, the rule's
    // message stands alone and the repository's text is dropped.
    if (notFound && domain::IsNotFoundError(err)) return make(notFound->code, operation, key, region, notFound->message);
    auto e = make(ErrorCode::INTERNAL_ERROR, operation, key, region, otherMessage);
    e->Details = err.text();
    return e;
}

}  // namespace

std::optional<support::Error> validateRegion(const std::string& region) {
    // Wraps the shared record without copying it, so callers must not modify it through the
    // returned error.
    if (region.empty()) return support::Error(domain::ErrMissingRegion());
    return std::nullopt;
}

support::Error mapFailure(const char* operation, const domain::AppKey& key, const std::string& region,
                          const support::Error& err, std::optional<NotFoundRule> notFound, const char* otherMessage) {
    return mapWith(domain::NewAppError, operation, key, region, err, notFound, otherMessage);
}

support::Error mapFailure(const char* operation, const domain::AppInstanceKey& key, const std::string& region,
                          const support::Error& err, std::optional<NotFoundRule> notFound, const char* otherMessage) {
    return mapWith(domain::NewInstanceError, operation, key, region, err, notFound, otherMessage);
}

support::Error notSupported(const char* operation) {
    return domain::NewDomainError(ErrorCode::OPERATION_NOT_ALLOWED, std::string(operation) + " is not supported");
}

}  // namespace orvane::services
