#include "internal/adapters/driving/cli/confirm.hpp"

#include <unistd.h>

#include <cerrno>

#include "internal/support/output.hpp"

namespace orvane::cli {
namespace {

// Longer answers are cut here: no yes is that long, and the read stays bounded.
constexpr size_t kMaxAnswer = 4096;
// Blanks before the word are skipped without being kept, up to this many bytes in all.
constexpr size_t kMaxRead = 1 << 20;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// Byte by byte, so that nothing after the line is taken from a shared input.
std::optional<std::string> readAnswerLine(int fd) {
    std::string line;
    char c = 0;
    for (size_t taken = 0; taken < kMaxRead && line.size() < kMaxAnswer;) {
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (line.empty()) return std::nullopt;
            break;
        }
        if (c == '\n') break;
        ++taken;
        if (line.empty() && isBlank(c)) continue;
        line += c;
    }
    return line;
}

std::string firstWord(std::string_view line) {
    size_t start = 0;
    while (start < line.size() && isBlank(line[start])) ++start;
    size_t end = start;
    while (end < line.size() && !isBlank(line[end])) ++end;
    return std::string(line.substr(start, end - start));
}

bool isApproval(std::string_view answer) {
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES";
}

support::Result<bool> confirmDeployment() {
    support::writeStdout("Do you want to proceed? (yes/no): ");
    auto line = readAnswerLine(STDIN_FILENO);
    if (!line) {
        support::writeStdout("\n");  // the error follows on a line of its own
        return support::fail("cannot ask for confirmation: standard input is closed (use --auto-approve)");
    }
    return isApproval(firstWord(*line));
}

}  // namespace orvane::cli
