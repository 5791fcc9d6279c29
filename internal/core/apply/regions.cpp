/*
 * Searches the output before each push, so repeats are dropped in first-seen order: EU, US, EU
 * gives EU, US.
 */
#include "internal/core/apply/regions.hpp"

#include <algorithm>

namespace orvane::apply {

std::vector<std::string> distinctRegions(const config::OrvaneConfig& cfg) {
    std::vector<std::string> out;
    for (const auto& t : cfg.Spec.InfraTemplate)
        if (std::ranges::find(out, t.Region) == out.end()) out.push_back(t.Region);
    return out;
}

}  // namespace orvane::apply
