#include "internal/core/apply/types.hpp"

namespace orvane::apply {

bool DeploymentPlan::IsEmpty() const { return AppAction.Type == ActionNone && InstanceActions.empty(); }

support::Status DeploymentPlan::Validate() const {
    if (IsEmpty()) return support::fail("deployment plan is empty");
    return {};
}

std::vector<domain::SecurityRule> convertNetworkRules(const config::NetworkConfig* network) {
    std::vector<domain::SecurityRule> rules;
    if (!network) return rules;
    rules.reserve(network->OutboundConnections.size());
    for (const auto& c : network->OutboundConnections)
        rules.push_back({c.PortRangeMax, c.PortRangeMin, c.Protocol, c.RemoteCIDR});
    return rules;
}

}  // namespace orvane::apply
