// The manual page's roff: help texts must never be read as requests, and flags must be typed
// minus signs, whatever the texts of the tree hold.

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "internal/adapters/driving/cli/root.hpp"

namespace orvane::cli {
namespace {

TEST(ManPage, EveryControlLineIsAKnownRequest) {
    const std::set<std::string> requests{"TH", "SH", "SS", "PP", "TP", "TQ", "IP", "B", "I", "RS", "RE", "nf", "fi", "nh", "ad", "br"};
    std::istringstream page(ManPage("1.2.3", "2026-01-02"));
    std::string line;
    std::getline(page, line);
    EXPECT_EQ(line, ".TH ORVANE 1 \"2026\\-01\\-02\" \"orvane 1.2.3\" \"User Commands\"");
    int n = 1;
    while (std::getline(page, line)) {
        ++n;
        EXPECT_FALSE(line.empty()) << "line " << n << ": a blank line is a roff break";
        if (line.starts_with("'")) ADD_FAILURE() << "line " << n << ": " << line;
        if (!line.starts_with(".")) continue;
        std::string name = line.substr(1, line.find(' ') - 1);
        EXPECT_TRUE(requests.contains(name)) << "line " << n << ": " << line;
    }
}

TEST(ManPage, HyphensAreEscaped) {
    std::string page = ManPage("1", "d");
    for (size_t i = page.find('-'); i != std::string::npos; i = page.find('-', i + 1))
        EXPECT_EQ(page[i - 1], '\\') << page.substr(i < 30 ? 0 : i - 30, 60);
    EXPECT_NE(page.find("\\fB\\-o\\fR, \\fB\\-\\-org\\fR \\fIstring\\fR\norganization name (required)\n"), std::string::npos);
}

}  // namespace
}  // namespace orvane::cli
