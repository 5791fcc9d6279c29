#include "internal/adapters/driving/cli/confirm.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace orvane::cli {
namespace {

TEST(Confirm, OnlyTheFourExactYesWordsProceed) {
    // clang-format off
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
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(firstWord(c.line), c.word) << '"' << c.line << '"';
        EXPECT_EQ(isApproval(firstWord(c.line)), c.proceeds) << '"' << c.line << '"';
    }
}

// The answer as read from a pipe: leading blanks count for nothing however many there are, and
// the read ends with the line. Input that ends before a word or a line feed is no answer at all.
TEST(Confirm, ReadsOneLineFromTheInput) {
    struct Case {
        std::string input;
        std::optional<std::string> word;
        std::string left;  // still unread afterwards
    } cases[] = {
        {std::string(5000, ' ') + "yes\nnext", "yes", "next"},
        {"\t y\n", "y", ""},
        {"y", "y", ""},  // the end of the input ends the line
        {std::string(5000, 'y') + "\n", std::string(4096, 'y'), std::string(904, 'y') + "\n"},
        {"\nyes\n", "", "yes\n"},  // an empty line is an answer: a no
        {"", std::nullopt, ""},
        {"  \t ", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ASSERT_EQ(::write(fds[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
        ::close(fds[1]);
        auto line = readAnswerLine(fds[0]);
        EXPECT_EQ(line ? std::optional(firstWord(*line)) : std::nullopt, c.word) << c.input.substr(0, 20);
        std::string rest(8192, '\0');
        ssize_t n = ::read(fds[0], rest.data(), rest.size());
        EXPECT_EQ(rest.substr(0, n > 0 ? static_cast<size_t>(n) : 0), c.left);
        ::close(fds[0]);
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    EXPECT_EQ(readAnswerLine(fds[0]), std::nullopt) << "a descriptor that cannot be read answers nothing";
    ::close(fds[1]);
}

}  // namespace
}  // namespace orvane::cli
