/*
 * Checks application requests before passing them to the repository and maps the repository's
 * failures to the service's errors. A call first validates the key or record where it needs one,
 * then the region, and stops at the first problem, so a refused request does not reach the
 * repository. List calls skip the key check, and updates are refused outright. The service holds
 * no state besides the shared repository pointer, which may be null; that shows up as a failed
 * call.
 */
#include "internal/core/services/app_service.hpp"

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
std::optional<Error> validateAppKey(const domain::AppKey& key) {
    // The first blank part decides the message: with both name and version blank, the error speaks
    // of the name.
    if (isBlank(key.Organization)) return domain::ErrInvalidAppKey()->WithDetails("organization is required");
    if (isBlank(key.Name)) return domain::ErrInvalidAppKey()->WithDetails("name is required");
    if (isBlank(key.Version)) return domain::ErrInvalidAppKey()->WithDetails("version is required");
    return std::nullopt;
}

// The null check comes first because the rest reads through the pointer. A bad key returns the key
// check's own error; after that, image path is checked before deployment.
std::optional<Error> validateApp(const domain::App* app) {
    if (app == nullptr) return domain::NewDomainError(ErrorCode::VALIDATION_FAILED, "application cannot be nil");
    if (auto err = validateAppKey(app->Key)) return err;
    if (isBlank(app->ImagePath)) return domain::NewDomainError(ErrorCode::VALIDATION_FAILED, "image path is required");
    if (isBlank(app->Deployment)) {
        return domain::NewDomainError(ErrorCode::VALIDATION_FAILED, "deployment type is required");
    }
    return std::nullopt;
}

// Used where one application is addressed by its key, in delete and show; lists pass no rule.
constexpr NotFoundRule kAppMissing{ErrorCode::RESOURCE_NOT_FOUND, "application does not exist"};
// The create branch follows the not-found predicate; any other DomainError, an
// already-exists one included, is an ordinary failure.
constexpr NotFoundRule kAppConflict{ErrorCode::RESOURCE_CONFLICT,
                                    "app may already exist or have conflicting configuration"};

// Takes the place of the repository's answer when there is no repository, so it goes through
// mapFailure like a failed call.
Error noRepository() { return Error::make("no app repository"); }

class appService final : public ports::AppService {
public:
    explicit appService(std::shared_ptr<ports::AppRepository> repo) : appRepo(std::move(repo)) {}

    Status CreateApp(const Context& ctx, const std::string& region, const domain::App* app) override {
        if (auto err = validateApp(app)) return support::fail(*err);
        if (auto err = validateRegion(region)) return support::fail(*err);
        auto res = appRepo ? appRepo->CreateApp(ctx, region, app) : support::fail(noRepository());
        if (!res) {
            // app is known to be non-null here, since validateApp has refused null above.
            return support::fail(
                mapFailure("CreateApp", app->Key, region, res.error(), kAppConflict, "failed to create application"));
        }
        return {};
    }

    Status DeleteApp(const Context& ctx, const std::string& region, domain::AppKey key) override {
        if (auto err = validateAppKey(key)) return support::fail(*err);
        if (auto err = validateRegion(region)) return support::fail(*err);
        // key is copied into the call, not moved, because the failure branch still needs it.
        auto res = appRepo ? appRepo->DeleteApp(ctx, region, key) : support::fail(noRepository());
        if (!res) {
            return support::fail(
                mapFailure("DeleteApp", key, region, res.error(), kAppMissing, "failed to delete application"));
        }
        return {};
    }

    Result<domain::App> ShowApp(const Context& ctx, const std::string& region, domain::AppKey key) override {
        if (auto err = validateAppKey(key)) return support::fail(*err);
        if (auto err = validateRegion(region)) return support::fail(*err);
        auto res = appRepo ? appRepo->ShowApp(ctx, region, key) : support::fail(noRepository());
        if (!res) {
            return support::fail(
                mapFailure("ShowApp", key, region, res.error(), kAppMissing, "failed to retrieve application"));
        }
        return res;
    }

    // The filter goes on unchecked, so its parts may be blank; the region is still validated.
    Result<std::vector<domain::App>> ShowApps(const Context& ctx, const std::string& region,
                                              domain::AppKey filter) override {
        if (auto err = validateRegion(region)) return support::fail(*err);
        auto res = appRepo ? appRepo->ShowApps(ctx, region, filter) : support::fail(noRepository());
        if (!res) {
            return support::fail(
                mapFailure("ShowApps", filter, region, res.error(), std::nullopt, "failed to list applications"));
        }
        return res;
    }

    // Failures carry the name ShowApps, so both ways of listing report alike. Records may already
    // be in the sink when an error comes back; the caller must then drop them.
    Status StreamApps(const Context& ctx, const std::string& region, domain::AppKey filter,
                      ports::RecordSink<domain::App>& sink) override {
        if (auto err = validateRegion(region)) return support::fail(*err);
        auto res = appRepo ? appRepo->StreamApps(ctx, region, filter, sink) : support::fail(noRepository());
        if (!res) {
            return support::fail(
                mapFailure("ShowApps", filter, region, res.error(), std::nullopt, "failed to list applications"));
        }
        return {};
    }

    // Refuses without looking at its arguments, so a null app or blank region gets the same error.
    Status UpdateApp(const Context&, const std::string&, const domain::App*) override {
        return support::fail(domain::NewDomainError(ErrorCode::OPERATION_NOT_ALLOWED, "UpdateApp is not supported"));
    }

private:
    const std::shared_ptr<ports::AppRepository> appRepo;
};

}  // namespace

// A null repo is accepted here; the lack of one is reported by the calls that would use it, after
// their checks pass.
std::shared_ptr<ports::AppService> NewAppService(std::shared_ptr<ports::AppRepository> repo) {
    return std::make_shared<appService>(std::move(repo));
}

}  // namespace orvane::services
