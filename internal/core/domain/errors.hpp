#pragma once
// The core's error record and its catalogue of codes.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/domain/types.hpp"
#include "internal/support/error.hpp"
#include "internal/support/value.hpp"

namespace orvane::domain {

enum class ErrorCode : std::int64_t {
    RESOURCE_NOT_FOUND = 0,
    RESOURCE_ALREADY_EXISTS = 1,
    RESOURCE_CONFLICT = 2,
    VALIDATION_FAILED = 3,
    INVALID_CONFIGURATION = 4,
    INVALID_INPUT = 5,
    QUOTA_EXCEEDED = 6,
    INSUFFICIENT_PERMISSIONS = 7,
    OPERATION_NOT_ALLOWED = 8,
    NETWORK_ERROR = 9,
    AUTHENTICATION_FAILED = 10,
    SERVICE_UNAVAILABLE = 11,
    TIMEOUT = 12,
    INTERNAL_ERROR = 13,
    UNKNOWN_ERROR = 14,
};

// The code's name; "UNDEFINED_ERROR" for a value outside the catalogue.
std::string_view String(ErrorCode code);

struct ResourceIdentifier {
    std::string Type;
    std::string Name;
    std::string Organization;
    std::string Region;
    std::string Version;
};

class DomainError final : public support::ErrorNode {
public:
    ErrorCode Code = ErrorCode::RESOURCE_NOT_FOUND;
    std::string Message;
    std::string Details;
    std::optional<support::Error> Cause;
    std::map<std::string, support::Value> Context;
    std::shared_ptr<const ResourceIdentifier> Resource;
    std::string Operation;
    bool Retryable = false;

    // Error(): "operation X failed: resource ...: message: details (caused by: ...)".
    std::string text() const override;
    std::optional<support::Error> unwrap() const override { return Cause; }
    // True for any DomainError with the same code.
    bool is(const support::ErrorNode& target) const override;
    bool IsRetryable() const { return Retryable; }

    // A fresh copy with Details set; the shared predefined records are never changed.
    std::shared_ptr<DomainError> WithDetails(std::string details) const;
};

std::shared_ptr<DomainError> NewDomainError(ErrorCode code, std::string message);
std::shared_ptr<DomainError> NewResourceError(ErrorCode code, std::string operation,
                                              std::shared_ptr<const ResourceIdentifier> resource,
                                              std::string message);
std::shared_ptr<DomainError> NewAppError(ErrorCode code, std::string operation, const AppKey& key,
                                         std::string region, std::string message);
std::shared_ptr<DomainError> NewInstanceError(ErrorCode code, std::string operation, const AppInstanceKey& key,
                                              std::string region, std::string message);

// The first DomainError along the chain decides.
bool IsNotFoundError(const support::Error& err);
bool IsValidationError(const support::Error& err);
bool IsNotFoundError(const std::optional<support::Error>& err);
bool IsValidationError(const std::optional<support::Error>& err);

// The predefined records (code and message only), shared and never changed.
const std::shared_ptr<const DomainError>& ErrAppNotFound();
const std::shared_ptr<const DomainError>& ErrAppAlreadyExists();
const std::shared_ptr<const DomainError>& ErrInstanceNotFound();
const std::shared_ptr<const DomainError>& ErrInstanceAlreadyExists();
const std::shared_ptr<const DomainError>& ErrCloudletNotFound();
const std::shared_ptr<const DomainError>& ErrInvalidAppKey();
const std::shared_ptr<const DomainError>& ErrInvalidInstanceKey();
const std::shared_ptr<const DomainError>& ErrInvalidCloudletKey();
const std::shared_ptr<const DomainError>& ErrMissingRegion();
const std::shared_ptr<const DomainError>& ErrDeploymentFailed();
const std::shared_ptr<const DomainError>& ErrRollbackFailed();
const std::shared_ptr<const DomainError>& ErrPlanningFailed();

}  // namespace orvane::domain
