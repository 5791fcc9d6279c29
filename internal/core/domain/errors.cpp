/*
 * Builds, prints and classifies the core's error records. The constructors are layered: those for
 * apps and instances fill a ResourceIdentifier and hand it to NewResourceError, which starts from
 * NewDomainError, where the code settles Retryable. Printing collects the parts that are set,
 * joins them and appends the text of the cause. The predicates take any error, find the first
 * DomainError in its chain and judge it by code alone. The predefined records are shared and
 * const, so details are added to a copy.
 */
#include "internal/core/domain/errors.hpp"

#include <array>
#include <utility>
#include <vector>

namespace orvane::domain {
namespace {

// Indexed by the numeric value of ErrorCode, so the order here must follow the enum: entry 13 is
// the name of INTERNAL_ERROR = 13. A new code needs its name at the same position and a larger
// array size.
constexpr std::array<std::string_view, 15> kCodeNames = {
    "RESOURCE_NOT_FOUND",
    "RESOURCE_ALREADY_EXISTS",
    "RESOURCE_CONFLICT",
    "VALIDATION_FAILED",
    "INVALID_CONFIGURATION",
    "INVALID_INPUT",
    "QUOTA_EXCEEDED",
    "INSUFFICIENT_PERMISSIONS",
    "OPERATION_NOT_ALLOWED",
    "NETWORK_ERROR",
    "AUTHENTICATION_FAILED",
    "SERVICE_UNAVAILABLE",
    "TIMEOUT",
    "INTERNAL_ERROR",
    "UNKNOWN_ERROR",
};

// Only an internal failure is worth repeating; every code outside the fixed list is treated
// as not retryable, which errs on the side of not hammering the platform.
bool retryableFor(ErrorCode code) { return code == ErrorCode::INTERNAL_ERROR; }

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The separator depends on the position, not the content, so empty parts keep their place:
        // "" and "x" joined by ": " give ": x".
        if (i > 0) out += sep;
        out += parts[i];
    }
    return out;
}

// The type is added even when empty, while an organization shows only together with a name. Type
// "app", organization "acme", no name and version "1.0" give "app version 1.0".
std::string describe(const ResourceIdentifier& r) {
    std::vector<std::string> parts;
    parts.push_back(r.Type);
    if (!r.Organization.empty() && !r.Name.empty()) {
        parts.push_back(r.Organization + "/" + r.Name);
    } else if (!r.Name.empty()) {
        parts.push_back(r.Name);
    }
    if (!r.Version.empty()) parts.push_back("version " + r.Version);
    if (!r.Region.empty()) parts.push_back("in region " + r.Region);
    return join(parts, " ");
}

std::shared_ptr<const DomainError> predefined(ErrorCode code, std::string message) {
    auto e = std::make_shared<DomainError>();
    e->Code = code;
    e->Message = std::move(message);
    // Set here without asking retryableFor, so a predefined record is not retryable whatever its
    // code.
    e->Retryable = false;
    return e;
}

}  // namespace

std::string_view String(ErrorCode code) {
    auto v = static_cast<std::int64_t>(code);
    // The bounds are checked on the signed value before the cast to an index; a negative code
    // would otherwise become a huge one. Both -1 and 15 end here.
    if (v < 0 || v >= static_cast<std::int64_t>(kCodeNames.size())) return "UNDEFINED_ERROR";
    return kCodeNames[static_cast<std::size_t>(v)];
}

std::string DomainError::text() const {
    std::vector<std::string> parts;
    if (!Operation.empty()) parts.push_back("operation " + Operation + " failed");
    if (Resource) parts.push_back("resource " + describe(*Resource));
    // Added even when empty, unlike the parts around it, so a record with only Details "x" prints
    // ": x".
    parts.push_back(Message);
    if (!Details.empty()) parts.push_back(Details);
    std::string out = join(parts, ": ");
    // A cause that is itself a DomainError with a cause prints its own brackets inside these.
    if (Cause) out += " (caused by: " + Cause->text() + ")";
    return out;
}

bool DomainError::is(const support::ErrorNode& target) const {
    // The cast gives null for any other kind of error node, so a plain error with the same words
    // does not match.
    auto t = dynamic_cast<const DomainError*>(&target);
    return t != nullptr && t->Code == Code;
}

std::shared_ptr<DomainError> DomainError::WithDetails(std::string details) const {
    // The copy keeps code, operation, cause and retryability and shares the Resource pointer;
    // earlier details are replaced, not extended.
    auto copy = std::make_shared<DomainError>(*this);
    copy->Details = std::move(details);
    return copy;
}

std::shared_ptr<DomainError> NewDomainError(ErrorCode code, std::string message) {
    auto e = std::make_shared<DomainError>();
    e->Code = code;
    e->Message = std::move(message);
    // Derived once, at construction: assigning Code afterwards leaves Retryable as it was.
    e->Retryable = retryableFor(code);
    return e;
}

std::shared_ptr<DomainError> NewResourceError(ErrorCode code, std::string operation,
                                              std::shared_ptr<const ResourceIdentifier> resource,
                                              std::string message) {
    auto e = NewDomainError(code, std::move(message));
    e->Operation = std::move(operation);
    e->Resource = std::move(resource);
    return e;
}

std::shared_ptr<DomainError> NewAppError(ErrorCode code, std::string operation, const AppKey& key,
                                         std::string region, std::string message) {
    auto r = std::make_shared<ResourceIdentifier>();
    r->Type = "app";
    r->Name = key.Name;
    r->Organization = key.Organization;
    r->Region = std::move(region);
    r->Version = key.Version;
    return NewResourceError(code, std::move(operation), std::move(r), std::move(message));
}

std::shared_ptr<DomainError> NewInstanceError(ErrorCode code, std::string operation, const AppInstanceKey& key,
                                              std::string region, std::string message) {
    // The cloudlet of the key is not part of the description.
    auto r = std::make_shared<ResourceIdentifier>();
    r->Type = "app-instance";
    r->Name = key.Name;
    r->Organization = key.Organization;
    r->Region = std::move(region);
    return NewResourceError(code, std::move(operation), std::move(r), std::move(message));
}

bool IsNotFoundError(const support::Error& err) {
    // The search stops at the first DomainError, so an INTERNAL_ERROR caused by a
    // RESOURCE_NOT_FOUND is not reported as not found.
    auto d = err.find<DomainError>();
    return d != nullptr && d->Code == ErrorCode::RESOURCE_NOT_FOUND;
}

bool IsValidationError(const support::Error& err) {
    auto d = err.find<DomainError>();
    if (d == nullptr) return false;
    switch (d->Code) {
        case ErrorCode::VALIDATION_FAILED:
        case ErrorCode::INVALID_CONFIGURATION:
        case ErrorCode::INVALID_INPUT:
            return true;
        default:
            return false;
    }
}

// An absent error is neither not found nor a validation error, so both overloads answer false
// without looking further.
bool IsNotFoundError(const std::optional<support::Error>& err) { return err && IsNotFoundError(*err); }
bool IsValidationError(const std::optional<support::Error>& err) { return err && IsValidationError(*err); }

// Each accessor builds its record on the first call, in a function-local static, which C++
// initialises once even under concurrent calls. Later calls return a reference to the same
// pointer.
#define ORVANE_PREDEFINED(name, code, message)                                         \
    const std::shared_ptr<const DomainError>& name() {                                 \
        static const std::shared_ptr<const DomainError> e = predefined(code, message); \
        return e;                                                                      \
    }

ORVANE_PREDEFINED(ErrAppNotFound, ErrorCode::RESOURCE_NOT_FOUND, "application not found")
ORVANE_PREDEFINED(ErrAppAlreadyExists, ErrorCode::RESOURCE_ALREADY_EXISTS, "application already exists")
ORVANE_PREDEFINED(ErrInstanceNotFound, ErrorCode::RESOURCE_NOT_FOUND, "app instance not found")
ORVANE_PREDEFINED(ErrInstanceAlreadyExists, ErrorCode::RESOURCE_ALREADY_EXISTS, "app instance already exists")
ORVANE_PREDEFINED(ErrCloudletNotFound, ErrorCode::RESOURCE_NOT_FOUND, "cloudlet not found")
ORVANE_PREDEFINED(ErrInvalidAppKey, ErrorCode::VALIDATION_FAILED, "invalid application key")
ORVANE_PREDEFINED(ErrInvalidInstanceKey, ErrorCode::VALIDATION_FAILED, "invalid app instance key")
ORVANE_PREDEFINED(ErrInvalidCloudletKey, ErrorCode::VALIDATION_FAILED, "invalid cloudlet key")
ORVANE_PREDEFINED(ErrMissingRegion, ErrorCode::VALIDATION_FAILED, "region is required")
ORVANE_PREDEFINED(ErrDeploymentFailed, ErrorCode::OPERATION_NOT_ALLOWED, "deployment failed")
ORVANE_PREDEFINED(ErrRollbackFailed, ErrorCode::OPERATION_NOT_ALLOWED, "rollback failed")
ORVANE_PREDEFINED(ErrPlanningFailed, ErrorCode::OPERATION_NOT_ALLOWED, "deployment planning failed")

#undef ORVANE_PREDEFINED

}  // namespace orvane::domain
