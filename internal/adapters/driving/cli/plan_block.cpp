/*
 * Prints a plan's summary between two rules of fifty '=' signs. The block is built whole and
 * written in one call; the warnings follow it, and their heading appears only with them.
 */
#include "internal/adapters/driving/cli/plan_block.hpp"

#include "internal/support/output.hpp"

namespace orvane::cli {

void printPlan(std::string_view title, const std::string& summary, const std::vector<std::string>& warnings) {
    const std::string rule(50, '=');
    std::string out = "\n📋 " + std::string(title) + ":\n" + rule + "\n" + summary + "\n" + rule + "\n";
    if (!warnings.empty()) {
        out += "\n⚠️  Warnings:\n";
        for (const auto& w : warnings) out += "   • " + w + "\n";
    }
    support::writeStdout(out);
}

}  // namespace orvane::cli
