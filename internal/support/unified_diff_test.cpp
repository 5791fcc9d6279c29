/*
 * Compares whole diffs with expected text and probes the edit limit. The two helpers build
 * numbered texts and change single lines in them, so that the distance between changes can be read
 * off the line numbers.
 */
#include "internal/support/unified_diff.hpp"

#include <gtest/gtest.h>

namespace orvane::support {
namespace {

std::string numbered(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += std::to_string(i) + "\n";
    return s;
}

// Matching the line feeds on both sides keeps "2" from hitting "12". The line must exist and must
// not be the first: a failed search gives npos, npos + 1 wraps to 0, and the start of the text
// would be overwritten.
std::string replaced(std::string text, const std::string& line, const std::string& with) {
    text.replace(text.find("\n" + line + "\n") + 1, line.size(), with);
    return text;
}

// Each case's hunks as diff -u prints them for the same two files.
TEST(UnifiedDiff, HunksAsDiffPrintsThem) {
    const std::string sixteen = numbered(16);
    struct Case {
        const char* name;
        std::string from, to, hunks;
    } cases[] = {
        {"equal", "a\nb\n", "a\nb\n", ""},
        {"one line, three around", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n", "a\nb\nc\nD\ne\nf\ng\nh\ni\nj\n",
         "@@ -1,7 +1,7 @@\n a\n b\n c\n-d\n+D\n e\n f\n g\n"},
        {"far apart: two hunks", sixteen, replaced(replaced(sixteen, "2", "two"), "15", "fifteen"),
         "@@ -1,5 +1,5 @@\n 1\n-2\n+two\n 3\n 4\n 5\n@@ -12,5 +12,5 @@\n 12\n 13\n 14\n-15\n+fifteen\n 16\n"},
        {"six apart: one hunk", sixteen, replaced(replaced(sixteen, "2", "two"), "8", "eight"),
         "@@ -1,11 +1,11 @@\n 1\n-2\n+two\n 3\n 4\n 5\n 6\n 7\n-8\n+eight\n 9\n 10\n 11\n"},
        {"a line gone", "a\nb\n", "b\n", "@@ -1,2 +1 @@\n-a\n b\n"},
        {"all gone", "a\nb\n", "", "@@ -1,2 +0,0 @@\n-a\n-b\n"},
        {"from nothing", "", "a\nb\n", "@@ -0,0 +1,2 @@\n+a\n+b\n"},
        {"last line feed", "x", "x\n", "@@ -1 +1 @@\n-x\n\\ No newline at end of file\n+x\n"},
    };
    for (const auto& c : cases) {
        auto diff = unifiedDiff(c.from, c.to, "platform", "web.yaml");
        ASSERT_TRUE(diff) << c.name;
        // Equal texts give an empty string, without even the two name lines.
        EXPECT_EQ(*diff, c.hunks.empty() ? "" : "--- platform\n+++ web.yaml\n" + c.hunks) << c.name;
    }
}

TEST(UnifiedDiff, GivesUpBeyondItsBound) {
    const std::string many = numbered(50);
    std::string other;
    for (int i = 1; i <= 50; ++i) other += "x" + std::to_string(i) + "\n";
    // No line is shared, so the script is 50 deletions plus 50 additions: 100 edits fit a bound of
    // 100 but not 99.
    EXPECT_FALSE(unifiedDiff(many, other, "a", "b", 3, 99));
    EXPECT_TRUE(unifiedDiff(many, other, "a", "b", 3, 100));
    // A replaced line costs two edits, one deletion and one addition.
    EXPECT_TRUE(unifiedDiff(many, replaced(many, "30", "thirty"), "a", "b", 3, 2));
}

}  // namespace
}  // namespace orvane::support
