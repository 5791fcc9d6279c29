/*
 * Derives from the deployment file which instances are wanted and wraps each in an action to start
 * planning from. The functions keep no state and work only on their arguments; whether an instance
 * exists or runs is not filled in here.
 */
#include "internal/core/apply/desired_state.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace orvane::apply {

std::string getInstanceName(const std::string& name, const std::string& version) {
    return name + "-" + version + "-instance";
}

bool sameSite(const config::InfraTemplate& a, const config::InfraTemplate& b) {
    return a.Region == b.Region && a.CloudletOrg == b.CloudletOrg && a.CloudletName == b.CloudletName;
}

std::vector<config::InfraTemplate> distinctSites(const config::OrvaneConfig& cfg) {
    std::vector<config::InfraTemplate> out;
    // Compared with the sites already kept, so the first listing wins: a site listed with flavor
    // small and again with large stays small.
    for (const auto& t : cfg.Spec.InfraTemplate)
        if (std::ranges::none_of(out, [&](const config::InfraTemplate& o) { return sameSite(o, t); })) out.push_back(t);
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
    // Has to be copied before the next line moves `desired` away, or the name could be read from
    // an emptied state.
    a.InstanceName = desired.Name;
    a.Desired = std::make_shared<const InstanceState>(std::move(desired));
    a.Reason = std::move(reason);
    return a;
}

}  // namespace orvane::apply
