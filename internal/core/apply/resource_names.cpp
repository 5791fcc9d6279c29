/*
 * The wording of each resource kind lives in the overload that takes a platform key. The overloads
 * for plan and config types only build such a key and forward to it, so both routes name a
 * resource identically.
 */
#include "internal/core/apply/resource_names.hpp"

#include <fmt/format.h>

namespace orvane::apply {

std::string describeInstance(const std::string& name, const config::InfraTemplate& on) {
    // The organization stays empty because the instance text does not print it.
    return describeInstance(domain::AppInstanceKey{{}, name, {on.CloudletOrg, on.CloudletName}}, on.Region);
}

std::string describeApp(const AppState& app) {
    return describeApp(domain::AppKey{app.Organization, app.Name, app.Version}, app.Region);
}

std::string describeInstance(const domain::AppInstanceKey& key, const std::string& region) {
    return fmt::format("instance {} on {}/{} ({})", key.Name, key.CloudletKey.Organization, key.CloudletKey.Name, region);
}

std::string describeApp(const domain::AppKey& key, const std::string& region) {
    return fmt::format("app {}/{} version {} ({})", key.Organization, key.Name, key.Version, region);
}

}  // namespace orvane::apply
