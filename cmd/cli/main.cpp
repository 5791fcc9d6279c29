// The entry: runs the command line; the client and the services are made only once an app or
// instance action is about to run, from the endpoint and credentials that won. Making them
// sends nothing: the first request is the command's own.

#include "internal/adapters/driven/orvane/client.hpp"
#include "internal/adapters/driving/cli/endpoints.hpp"
#include "internal/adapters/driving/cli/root.hpp"
#include "internal/core/services/app_service.hpp"
#include "internal/core/services/cloudlet_service.hpp"
#include "internal/core/services/instance_service.hpp"

namespace {

using namespace orvane;

cli::ServiceContainer makeServices(const cli::Connection& conn) {
    std::string baseURL = conn.baseURL.empty() ? cli::kDefaultConsoleURL : conn.baseURL;
    // Only a complete pair logs in; a lone user name or password is ignored, as documented.
    auto client = !conn.username.empty() && !conn.password.empty()
                      ? platform::NewClientWithCredentials(baseURL, conn.username, conn.password)
                      : platform::NewClient(baseURL);
    return cli::ServiceContainer{services::NewAppService(client), services::NewAppInstanceService(client),
                                 services::NewCloudletService(client)};
}

}  // namespace

int main(int argc, char** argv) { return cli::Execute(argc, argv, makeServices); }
