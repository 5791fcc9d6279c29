#pragma once
// What the deployment file asks the platform to hold, one record per resource.

#include <string>
#include <vector>

#include "internal/config/types.hpp"
#include "internal/core/apply/types.hpp"

namespace orvane::apply {

// "<name>-<version>-instance": every target of a file shares it; targets differ by cloudlet.
std::string getInstanceName(const std::string& name, const std::string& version);

// Same region and cloudlet, whatever the flavor: one site, which holds one instance of a version.
bool sameSite(const config::InfraTemplate& a, const config::InfraTemplate& b);

// The file's sites once each, in file order: a site listed twice holds one instance.
std::vector<config::InfraTemplate> distinctSites(const config::OrvaneConfig& cfg);

// The instance the file wants on one target.
InstanceState desiredInstanceState(const config::OrvaneConfig& cfg, const config::InfraTemplate& target);

// A NONE action for the desired instance on target, before its current state is known.
InstanceAction noActionFor(const config::InfraTemplate& target, InstanceState desired, std::string reason);

}  // namespace orvane::apply
