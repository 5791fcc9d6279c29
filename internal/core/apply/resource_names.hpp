#pragma once
// How a resource is named to the operator when it may be left on the platform:
// "instance web-1.0-instance on operator-a/site-1 (EU)", "app acme/web version 1.0 (EU)".

#include <string>

#include "internal/config/types.hpp"
#include "internal/core/apply/types.hpp"

namespace orvane::apply {

std::string describeInstance(const std::string& name, const config::InfraTemplate& on);
std::string describeApp(const AppState& app);
// The same names from the platform's keys, for calls that carry only those.
std::string describeInstance(const domain::AppInstanceKey& key, const std::string& region);
std::string describeApp(const domain::AppKey& key, const std::string& region);

}  // namespace orvane::apply
