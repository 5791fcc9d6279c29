#include "internal/core/apply/desired_state.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace orvane::apply {

std::string getInstanceName(const std::string& name, const std::string& version) {
    return name + "-" + version + "-instance";
}

std::vector<config::InfraTemplate> distinctSites(const config::OrvaneConfig& cfg) {
    std::vector<config::InfraTemplate> out;
    for (const auto& t : cfg.Spec.InfraTemplate) {
        const auto same = [&](const config::InfraTemplate& o) {
            return o.Region == t.Region && o.CloudletOrg == t.CloudletOrg && o.CloudletName == t.CloudletName;
        };
        if (std::ranges::none_of(out, same)) out.push_back(t);
    }
    return out;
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
