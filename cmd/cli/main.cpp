// The entry: runs the command line; the services are made once the command line is known.

#include <memory>

#include "internal/adapters/driving/cli/root.hpp"

namespace {

using namespace orvane;

// Until the platform client lands, every call fails with one clear error.
support::Error unavailable() { return support::Error::make("platform client not available yet"); }

class Unavailable final : public ports::AppService, public ports::AppInstanceService, public ports::CloudletService {
public:
    support::Status CreateApp(const support::Context&, const std::string&, const domain::App*) override {
        return support::fail(unavailable());
    }
    support::Status DeleteApp(const support::Context&, const std::string&, domain::AppKey) override {
        return support::fail(unavailable());
    }
    support::Result<domain::App> ShowApp(const support::Context&, const std::string&, domain::AppKey) override {
        return support::fail(unavailable());
    }
    support::Result<std::vector<domain::App>> ShowApps(const support::Context&, const std::string&, domain::AppKey) override {
        return support::fail(unavailable());
    }
    support::Status UpdateApp(const support::Context&, const std::string&, const domain::App*) override {
        return support::fail(unavailable());
    }
    support::Status CreateAppInstance(const support::Context&, const std::string&, const domain::AppInstance*) override {
        return support::fail(unavailable());
    }
    support::Status DeleteAppInstance(const support::Context&, const std::string&, domain::AppInstanceKey) override {
        return support::fail(unavailable());
    }
    support::Status RefreshAppInstance(const support::Context&, const std::string&, domain::AppInstanceKey) override {
        return support::fail(unavailable());
    }
    support::Result<domain::AppInstance> ShowAppInstance(const support::Context&, const std::string&,
                                                         domain::AppInstanceKey) override {
        return support::fail(unavailable());
    }
    support::Result<std::vector<domain::AppInstance>> ShowAppInstances(const support::Context&, const std::string&,
                                                                       domain::AppInstanceKey) override {
        return support::fail(unavailable());
    }
    support::Status UpdateAppInstance(const support::Context&, const std::string&, const domain::AppInstance*) override {
        return support::fail(unavailable());
    }
    support::Status CreateCloudlet(const support::Context&, const std::string&, const domain::Cloudlet*) override {
        return support::fail(unavailable());
    }
    support::Status DeleteCloudlet(const support::Context&, const std::string&, domain::CloudletKey) override {
        return support::fail(unavailable());
    }
    support::Result<domain::Cloudlet> ShowCloudlet(const support::Context&, const std::string&, domain::CloudletKey) override {
        return support::fail(unavailable());
    }
    support::Result<std::vector<domain::Cloudlet>> ShowCloudlets(const support::Context&, const std::string&,
                                                                 domain::CloudletKey) override {
        return support::fail(unavailable());
    }
};

}  // namespace

int main(int argc, char** argv) {
    return cli::Execute(argc, argv, [](const cli::Connection&) {
        auto svc = std::make_shared<Unavailable>();
        return cli::ServiceContainer{svc, svc, svc};
    });
}
