/*
 * Reads the connection from the settings once, then uses it both to announce the kind of
 * authentication on standard output and to build the repositories of the deployment platform.
 */
#include "internal/adapters/driving/cli/apply_client.hpp"

#include "internal/support/output.hpp"

namespace orvane::cli {

std::optional<wiring::Repositories> makeClient(const settings::Settings& s, const std::shared_ptr<support::Logger>& logger,
                                               bool quietTransport) {
    const wiring::Connection conn = wiring::deploymentConnection(s);
    switch (wiring::authOf(conn)) {
        case wiring::Auth::Token: support::writeStdout("🔐 Using Bearer token authentication\n"); break;
        case wiring::Auth::Login: support::writeStdout("🔐 Using username/password authentication\n"); break;
        case wiring::Auth::None:
            logger->Printf("Authentication required: Set either ZUMIRA_TOKEN or both ZUMIRA_USERNAME and ZUMIRA_PASSWORD");
            // Leaving here keeps a connection without credentials from reaching
            // NewDeploymentRepositories, so callers must test the result before using it.
            return std::nullopt;
    }
    return wiring::NewDeploymentRepositories(conn, logger, quietTransport);
}

}  // namespace orvane::cli
