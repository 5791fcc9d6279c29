#include "internal/adapters/driving/cli/confirm.hpp"

#include <gtest/gtest.h>

namespace orvane::cli {
namespace {

TEST(Confirm, OnlyTheFourExactYesWordsProceed) {
    struct Case {
        const char* line;
        const char* word;
        bool proceeds;
    } cases[] = {
        {"y", "y", true},          {"Y", "Y", true},        {"yes", "yes", true},
        {"YES", "YES", true},      {"  \tyes", "yes", true},  // blanks before the word are skipped
        {"y y", "y", true},        {"yes please", "yes", true},  // more words: the first one counts
        {"yes\r", "yes", true},    {"Yes", "Yes", false},   {"yEs", "yEs", false},
        {"n", "n", false},         {"", "", false},         {"   ", "", false},
        {"yess", "yess", false},   {"no yes", "no", false}, {"\xc2\xa0yes", "\xc2\xa0yes", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(firstWord(c.line), c.word) << '"' << c.line << '"';
        EXPECT_EQ(isApproval(firstWord(c.line)), c.proceeds) << '"' << c.line << '"';
    }
}

}  // namespace
}  // namespace orvane::cli
