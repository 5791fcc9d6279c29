#pragma once
// The platform clients, seen through the ports: the services of the app and instance
// commands, and the repositories of apply and destroy. Making them sends nothing.

#include <memory>
#include <optional>

#include "internal/core/ports/driven/repositories.hpp"
#include "internal/core/ports/driving/services.hpp"
#include "internal/support/logger.hpp"
#include "internal/wiring/connection.hpp"

namespace orvane::wiring {

// The command line's service container.
struct Services {
    std::shared_ptr<ports::AppService> AppService;
    std::shared_ptr<ports::AppInstanceService> InstanceService;
    std::shared_ptr<ports::CloudletService> CloudletService;
};

// Over one client without a logger, whose default endpoint is the console.
Services NewConsoleServices(const Connection& c);

// Both repositories are one client, shared by the planner, the strategy's threads and the rollback.
struct Repositories {
    std::shared_ptr<ports::AppRepository> apps;
    std::shared_ptr<ports::AppInstanceRepository> instances;
};

// A client that writes its progress through logger, with the token or by logging in, as
// authOf says; none when the connection has no credentials. quietTransport: the logger gets no
// lines of the transport (--quiet).
std::optional<Repositories> NewDeploymentRepositories(const Connection& c, std::shared_ptr<support::Logger> logger,
                                                      bool quietTransport = false);

}  // namespace orvane::wiring
