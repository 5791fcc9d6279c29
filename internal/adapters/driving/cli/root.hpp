#pragma once
// The orvane command line: the command tree, its settings and the entry that runs it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/core/ports/driving/services.hpp"
#include "internal/wiring/connection.hpp"
#include "internal/wiring/platform.hpp"

namespace orvane::cli {

// The three driving ports of the app and instance commands, as the wiring makes them.
using ServiceContainer = wiring::Services;

// The endpoint and credentials that won, by the wiring's rule for the app and instance
// commands. Empty when none gave one (then the caller's default endpoint applies, and no login).
using Connection = wiring::Connection;

// Makes the services from the winning connection. Called at most once per run, and only
// when an app or instance action is about to run: never for help, errors or completion.
using ServiceFactory = std::function<ServiceContainer(const Connection&)>;

// The process-wide container that the app and instance actions use.
ServiceContainer& services();

// Runs the command line (the words after the program's name) and returns the exit status.
int Execute(const std::vector<std::string>& args, ServiceFactory factory);
int Execute(int argc, char** argv, ServiceFactory factory);

// The fixed-services form: stores the three services in services(), then runs the command line.
int ExecuteWithServices(std::shared_ptr<ports::AppService> appSvc, std::shared_ptr<ports::AppInstanceService> instanceSvc,
                        std::shared_ptr<ports::CloudletService> cloudletSvc, const std::vector<std::string>& args);
int ExecuteWithServices(std::shared_ptr<ports::AppService> appSvc, std::shared_ptr<ports::AppInstanceService> instanceSvc,
                        std::shared_ptr<ports::CloudletService> cloudletSvc, int argc, char** argv);

// The manual page of the whole command tree (roff with the man macros); the version and the
// date stand in its title line.
std::string ManPage(const std::string& version, const std::string& date);

}  // namespace orvane::cli
