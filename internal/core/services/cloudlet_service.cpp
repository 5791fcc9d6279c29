/*
 * Implements the cloudlet port by refusing every operation with an error that names it. No
 * argument is looked at, so a null record or an empty region gets the same answer as valid input.
 * The repository is accepted and stored, and it may be null because no method dereferences it.
 */
#include "internal/core/services/cloudlet_service.hpp"

#include <string>
#include <utility>

#include "internal/core/domain/errors.hpp"
#include "internal/core/services/failures.hpp"

namespace orvane::services {
namespace {

using support::Context;
using support::Result;
using support::Status;

// Returns the bare unexpected value, which converts both to Status and to a Result of any type, so
// one helper serves all the methods. The name passed in becomes the start of the error text.
std::unexpected<support::Error> refuse(const char* operation) { return support::fail(notSupported(operation)); }

class cloudletService final : public ports::CloudletService {
public:
    explicit cloudletService(std::shared_ptr<ports::CloudletRepository> repo) : cloudletRepo(std::move(repo)) {}

    Status CreateCloudlet(const Context&, const std::string&, const domain::Cloudlet*) override {
        return refuse("CreateCloudlet");
    }
    Status DeleteCloudlet(const Context&, const std::string&, domain::CloudletKey) override {
        return refuse("DeleteCloudlet");
    }
    Result<domain::Cloudlet> ShowCloudlet(const Context&, const std::string&, domain::CloudletKey) override {
        return refuse("ShowCloudlet");
    }
    Result<std::vector<domain::Cloudlet>> ShowCloudlets(const Context&, const std::string&,
                                                        domain::CloudletKey) override {
        return refuse("ShowCloudlets");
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
