#pragma once
// The plan as apply and destroy show it before asking: between two rules of "=", then warnings.

#include <string>
#include <string_view>
#include <vector>

namespace orvane::cli {

inline constexpr std::string_view kDryRunDone = "\n🔍 Dry-run complete. No changes were made.\n";

// "\n📋 <title>:" and the summary between the rules, then the warnings, if any.
void printPlan(std::string_view title, const std::string& summary, const std::vector<std::string>& warnings);

}  // namespace orvane::cli
