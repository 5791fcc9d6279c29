/*
 * Turns a resolved connection into one platform client and hands it out behind the ports, as
 * services for the console or as repositories for a deployment. The console side accepts a
 * connection without credentials and fills in a missing address; the deployment side follows
 * authOf and returns nothing when there is no login. What one call returns shares that call's
 * client.
 */
#include "internal/wiring/platform.hpp"

#include "internal/adapters/driven/orvane/auth.hpp"
#include "internal/adapters/driven/orvane/client.hpp"
#include "internal/core/services/app_service.hpp"
#include "internal/core/services/cloudlet_service.hpp"
#include "internal/core/services/instance_service.hpp"
#include "internal/wiring/endpoints.hpp"

namespace orvane::wiring {

Services NewConsoleServices(const Connection& c) {
    std::string baseURL = c.baseURL.empty() ? kDefaultConsoleURL : c.baseURL;
    // Only a complete pair logs in; a lone user name or password is ignored, as documented.
    auto client = !c.username.empty() && !c.password.empty()
                      ? platform::NewClientWithCredentials(baseURL, c.username, c.password)
                      : platform::NewClient(baseURL);
    return {services::NewAppService(client), services::NewAppInstanceService(client), services::NewCloudletService(client)};
}

std::optional<Repositories> NewDeploymentRepositories(const Connection& c, std::shared_ptr<support::Logger> logger,
                                                      bool quietTransport) {
    const Auth auth = authOf(c);
    // Leaving here means the choice of client below has only two cases, token or login.
    if (auth == Auth::None) return std::nullopt;
    std::vector<platform::Option> options;
    if (auth == Auth::Token) options.push_back(platform::WithAuthProvider(std::make_shared<platform::StaticTokenProvider>(c.token)));
    options.push_back(platform::WithLogger(std::move(logger)));
    if (quietTransport) options.push_back(platform::WithQuietTransport());
    auto client = auth == Auth::Token
                      ? platform::NewClient(c.baseURL, std::move(options))
                      : platform::NewClientWithCredentials(c.baseURL, c.username, c.password, std::move(options));
    // The same pointer twice, so both ports work on one client and its login.
    return Repositories{client, client};
}

}  // namespace orvane::wiring
