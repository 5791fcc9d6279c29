#pragma once

#include <string>
#include <string_view>

namespace orvane::support {

// The variable's value when set and not empty, else the default.
std::string getEnvOrDefault(const std::string& key, std::string_view defaultValue);

}  // namespace orvane::support
