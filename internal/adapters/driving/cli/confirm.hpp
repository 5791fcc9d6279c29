#pragma once
// The operator's go-ahead for a deployment: one line of standard input.

#include <optional>
#include <string>
#include <string_view>

#include "internal/support/error.hpp"

namespace orvane::cli {

// The first word of a line (blanks before it skipped), or empty when it has none.
std::string firstWord(std::string_view line);

// One line read from `fd`, without its line feed and without the blanks before its first word,
// however many; bounded in length. None when the input ended (or failed) before a line feed
// with no word typed: nobody answered.
std::optional<std::string> readAnswerLine(int fd);

// Whether the answer proceeds: exactly "y", "Y", "yes" or "YES".
bool isApproval(std::string_view answer);

// Asks on standard output and reads one line from standard input. Input that ends before any
// answer is an error, not a no: a job without --auto-approve must not pass having done nothing.
support::Result<bool> confirmDeployment();

}  // namespace orvane::cli
