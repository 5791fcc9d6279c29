#include "internal/core/apply/desired_state.hpp"

#include <memory>
#include <utility>

namespace orvane::apply {

std::string getInstanceName(const std::string& name, const std::string& version) {
    return name + "-" + version + "-instance";
}

InstanceState desiredInstanceState(const config::OrvaneConfig& cfg, const config::InfraTemplate& target) {
    InstanceState s;
    s.Name = getInstanceName(cfg.Metadata.Name, cfg.Metadata.AppVersion);
    s.AppName = cfg.Metadata.Name;
    s.AppVersion = cfg.Metadata.AppVersion;
    s.Organization = cfg.Metadata.Organization;
    s.Region = target.Region;
    s.CloudletOrg = target.CloudletOrg;
    s.CloudletName = target.CloudletName;
    s.FlavorName = target.FlavorName;
    return s;
}

InstanceAction noActionFor(const config::InfraTemplate& target, InstanceState desired, std::string reason) {
    InstanceAction a;
    a.Type = ActionNone;
    a.Target = target;
    a.InstanceName = desired.Name;
    a.Desired = std::make_shared<const InstanceState>(std::move(desired));
    a.Reason = std::move(reason);
    return a;
}

}  // namespace orvane::apply
