#include "internal/core/apply/resource_names.hpp"

#include <fmt/format.h>

namespace orvane::apply {

std::string describeInstance(const std::string& name, const config::InfraTemplate& on) {
    return fmt::format("instance {} on {}/{} ({})", name, on.CloudletOrg, on.CloudletName, on.Region);
}

std::string describeApp(const AppState& app) {
    return fmt::format("app {}/{} version {} ({})", app.Organization, app.Name, app.Version, app.Region);
}

}  // namespace orvane::apply
