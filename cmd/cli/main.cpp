// The entry: runs the command line; the wiring makes the client and the services only once an
// app or instance action is about to run, from the endpoint and credentials that won. Making
// them sends nothing: the first request is the command's own.

#include "internal/adapters/driving/cli/root.hpp"
#include "internal/wiring/platform.hpp"

int main(int argc, char** argv) {
    using namespace orvane;
    return cli::Execute(argc, argv, [](const cli::Connection& conn) {
        wiring::Services s = wiring::NewConsoleServices(conn);
        return cli::ServiceContainer{s.AppService, s.InstanceService, s.CloudletService};
    });
}
