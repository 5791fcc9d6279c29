/*
 * Validates app-instance requests, forwards them to the repository and maps what comes back. Each
 * forwarded operation runs its checks first, the region last among them, then makes the call and
 * passes any error to mapFailure with its own name and not-found rule. A missing repository is
 * treated as a failed call, so it takes the same mapping path. Refresh and update are refused
 * without looking at their arguments. The service keeps no state besides the repository pointer.
 */
#include "internal/core/services/instance_service.hpp"

#include <optional>
#include <utility>

#include "internal/core/domain/errors.hpp"
#include "internal/core/services/blank.hpp"
#include "internal/core/services/failures.hpp"

namespace orvane::services {
namespace {

using domain::ErrorCode;
using support::Context;
using support::Error;
using support::Result;
using support::Status;

// Key checks hand back a fresh copy of the predefined record, so the shared one stays intact.
std::optional<Error> validateAppInstanceKey(const domain::AppInstanceKey& key) {
    const auto& invalid = domain::ErrInvalidInstanceKey();
    // The first blank field decides the message, so a wholly empty key reports the organization.
    // Fields are tested but not trimmed: " acme" passes and goes on with its blank.
    if (isBlank(key.Organization)) return invalid->WithDetails("organization is required");
    if (isBlank(key.Name)) return invalid->WithDetails("name is required");
    if (isBlank(key.CloudletKey.Organization)) return invalid->WithDetails("cloudlet organization is required");
    if (isBlank(key.CloudletKey.Name)) return invalid->WithDetails("cloudlet name is required");
    return std::nullopt;
}

// The instance's AppKey, State and PowerState are the platform's business, not checked here.
std::optional<Error> validateAppInstance(const domain::AppInstance* inst) {
    // Must come first, because the checks below and the failure mapping in CreateAppInstance
    // dereference the pointer.
    if (inst == nullptr) return domain::NewDomainError(ErrorCode::VALIDATION_FAILED, "app instance cannot be nil");
    if (auto err = validateAppInstanceKey(inst->Key)) return err;
    if (isBlank(inst->Flavor.Name)) {
        return domain::NewDomainError(ErrorCode::VALIDATION_FAILED, "flavor name is required");
    }
    return std::nullopt;
}

// Used by show and delete, where a not-found answer means that the instance itself is absent.
constexpr NotFoundRule kInstanceMissing{ErrorCode::RESOURCE_NOT_FOUND, "app instance does not exist"};
// The create branch follows the not-found predicate; any other DomainError, an
// already-exists one included, is an ordinary failure.
constexpr NotFoundRule kInstanceConflict{ErrorCode::RESOURCE_CONFLICT,
                                         "app instance may already exist or have conflicting configuration"};

// Stands in for the repository's error when there is none. After mapping, its text ends up in the
// details of an INTERNAL_ERROR.
Error noRepository() { return Error::make("no app instance repository"); }

// The methods hold no lock and change no member; whether calls may overlap depends on the
// repository.
class appInstanceService final : public ports::AppInstanceService {
public:
    explicit appInstanceService(std::shared_ptr<ports::AppInstanceRepository> repo)
        : appInstanceRepo(std::move(repo)) {}

    Status CreateAppInstance(const Context& ctx, const std::string& region, const domain::AppInstance* inst) override {
        // The instance is checked before the region, so a request with both wrong reports the
        // instance.
        if (auto err = validateAppInstance(inst)) return support::fail(*err);
        if (auto err = validateRegion(region)) return support::fail(*err);
        auto res = appInstanceRepo ? appInstanceRepo->CreateAppInstance(ctx, region, inst)
                                   : support::fail(noRepository());
        if (!res) {
            // A not-found error from a create is reported as RESOURCE_CONFLICT; every other error
            // becomes INTERNAL_ERROR with the repository's text as details.
            return support::fail(mapFailure("CreateAppInstance", inst->Key, region, res.error(), kInstanceConflict,
                                            "failed to create app instance"));
        }
        return {};
    }

    Status DeleteAppInstance(const Context& ctx, const std::string& region, domain::AppInstanceKey key) override {
        // The whole key is required here, unlike in the listing methods, so a delete cannot go out
        // with a partly blank key.
        if (auto err = validateAppInstanceKey(key)) return support::fail(*err);
        if (auto err = validateRegion(region)) return support::fail(*err);
        auto res = appInstanceRepo ? appInstanceRepo->DeleteAppInstance(ctx, region, key)
                                   : support::fail(noRepository());
        if (!res) {
            return support::fail(mapFailure("DeleteAppInstance", key, region, res.error(), kInstanceMissing,
                                            "failed to delete app instance"));
        }
        return {};
    }

    // Refused before any check, so even an empty region gets the "not supported" answer.
    Status RefreshAppInstance(const Context&, const std::string&, domain::AppInstanceKey) override {
        return support::fail(notSupported("RefreshAppInstance"));
    }

    Result<domain::AppInstance> ShowAppInstance(const Context& ctx, const std::string& region,
                                                domain::AppInstanceKey key) override {
        if (auto err = validateAppInstanceKey(key)) return support::fail(*err);
        if (auto err = validateRegion(region)) return support::fail(*err);
        auto res = appInstanceRepo ? appInstanceRepo->ShowAppInstance(ctx, region, key)
                                   : support::fail(noRepository());
        if (!res) {
            return support::fail(mapFailure("ShowAppInstance", key, region, res.error(), kInstanceMissing,
                                            "failed to retrieve app instance"));
        }
        // Handed back as the repository returned it; the record is not validated again.
        return res;
    }

    Result<std::vector<domain::AppInstance>> ShowAppInstances(const Context& ctx, const std::string& region,
                                                              domain::AppInstanceKey filter) override {
        // The key is a filter here and is deliberately left unchecked: empty fields are allowed,
        // and just the region is required.
        if (auto err = validateRegion(region)) return support::fail(*err);
        auto res = appInstanceRepo ? appInstanceRepo->ShowAppInstances(ctx, region, filter)
                                   : support::fail(noRepository());
        if (!res) {
            // No not-found rule is given, so even a not-found error is reported as a failed
            // listing with INTERNAL_ERROR.
            return support::fail(mapFailure("ShowAppInstances", filter, region, res.error(), std::nullopt,
                                            "failed to list app instances"));
        }
        return res;
    }

    // The listing variant that delivers through a sink. The sink goes straight to the repository
    // and nothing is buffered here, so the returned Status tells how the stream ended and carries
    // no records.
    Status StreamAppInstances(const Context& ctx, const std::string& region, domain::AppInstanceKey filter,
                              ports::RecordSink<domain::AppInstance>& sink) override {
        if (auto err = validateRegion(region)) return support::fail(*err);
        auto res = appInstanceRepo ? appInstanceRepo->StreamAppInstances(ctx, region, filter, sink)
                                   : support::fail(noRepository());
        if (!res) {
            // Failures carry the name ShowAppInstances, so a streamed listing and a plain one read
            // the same to the caller.
            return support::fail(mapFailure("ShowAppInstances", filter, region, res.error(), std::nullopt,
                                            "failed to list app instances"));
        }
        return {};
    }

    Status UpdateAppInstance(const Context&, const std::string&, const domain::AppInstance*) override {
        return support::fail(notSupported("UpdateAppInstance"));
    }

private:
    const std::shared_ptr<ports::AppInstanceRepository> appInstanceRepo;
};

}  // namespace

// A null repository is accepted here and shows up later, as a mapped failure of the first
// operation that passes its checks.
std::shared_ptr<ports::AppInstanceService> NewAppInstanceService(std::shared_ptr<ports::AppInstanceRepository> repo) {
    return std::make_shared<appInstanceService>(std::move(repo));
}

}  // namespace orvane::services
