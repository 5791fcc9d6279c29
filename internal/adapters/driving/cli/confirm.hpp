#pragma once
// The operator's go-ahead for a deployment: one line of standard input.

#include <string>
#include <string_view>

namespace orvane::cli {

// The first word of a line (blanks before it skipped), or empty when it has none.
std::string firstWord(std::string_view line);

// One line read from `fd`, without its line feed and without the blanks before its first word,
// however many; bounded in length.
std::string readAnswerLine(int fd);

// Whether the answer proceeds: exactly "y", "Y", "yes" or "YES".
bool isApproval(std::string_view answer);

// Asks on standard output and reads one line from standard input; closed input is a no.
bool confirmDeployment();

}  // namespace orvane::cli
