/*
 * Reads a plan through one list of its app actions, the first region's and then the further ones',
 * so emptiness and validity are judged over all regions.
 */
#include "internal/core/apply/types.hpp"

#include <algorithm>

namespace orvane::apply {

std::vector<const AppAction*> DeploymentPlan::AppActions() const {
    // The pointers lead into the plan itself, so they hold only while the plan lives and
    // MoreAppActions does not grow.
    std::vector<const apply::AppAction*> out{&AppAction};
    for (const auto& a : MoreAppActions) out.push_back(&a);
    return out;
}

std::vector<AppAction*> DeploymentPlan::AppActions() {
    std::vector<apply::AppAction*> out{&AppAction};
    for (auto& a : MoreAppActions) out.push_back(&a);
    return out;
}

const AppAction& DeploymentPlan::AppActionIn(std::string_view region) const {
    for (const auto& a : MoreAppActions)
        if (a.Desired && a.Desired->Region == region) return a;
    return AppAction;
}

bool DeploymentPlan::IsEmpty() const {
    // An instance action of any type, even "NONE", makes the plan non-empty; app actions count
    // only by type.
    return InstanceActions.empty() && std::ranges::all_of(AppActions(), [](const auto* a) { return a->Type == ActionNone; });
}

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
