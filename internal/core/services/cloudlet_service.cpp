#include "internal/core/services/cloudlet_service.hpp"

#include <string>
#include <utility>

#include "internal/core/domain/errors.hpp"

namespace orvane::services {
namespace {

using domain::ErrorCode;
using support::Context;
using support::Result;
using support::Status;

std::unexpected<support::Error> notSupported(const char* operation) {
    return support::fail(
        domain::NewDomainError(ErrorCode::OPERATION_NOT_ALLOWED, std::string(operation) + " is not supported"));
}

class cloudletService final : public ports::CloudletService {
public:
    explicit cloudletService(std::shared_ptr<ports::CloudletRepository> repo) : cloudletRepo(std::move(repo)) {}

    Status CreateCloudlet(const Context&, const std::string&, const domain::Cloudlet*) override {
        return notSupported("CreateCloudlet");
    }
    Status DeleteCloudlet(const Context&, const std::string&, domain::CloudletKey) override {
        return notSupported("DeleteCloudlet");
    }
    Result<domain::Cloudlet> ShowCloudlet(const Context&, const std::string&, domain::CloudletKey) override {
        return notSupported("ShowCloudlet");
    }
    Result<std::vector<domain::Cloudlet>> ShowCloudlets(const Context&, const std::string&,
                                                        domain::CloudletKey) override {
        return notSupported("ShowCloudlets");
    }

private:
    // Held for when the operations are wired; the repository is never called today.
    const std::shared_ptr<ports::CloudletRepository> cloudletRepo;
};

}  // namespace

std::shared_ptr<ports::CloudletService> NewCloudletService(std::shared_ptr<ports::CloudletRepository> repo) {
    return std::make_shared<cloudletService>(std::move(repo));
}

}  // namespace orvane::services
