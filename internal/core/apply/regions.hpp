#pragma once
// The regions a deployment file's sites name: the app is held once in each of them.

#include <string>
#include <vector>

#include "internal/config/types.hpp"

namespace orvane::apply {

// Each region once, in the order the sites first name it.
std::vector<std::string> distinctRegions(const config::OrvaneConfig& cfg);

}  // namespace orvane::apply
