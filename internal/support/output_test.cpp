#include "internal/support/output.hpp"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "internal/support/capture_test_util.hpp"

namespace orvane::support {
namespace {

TEST(Output, TerminalSafeMakesControlsVisible) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"plain text\n\twith tab", "plain text\n\twith tab"},
        {"\x1b[2Jcleared", "\\x1b[2Jcleared"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"cr\rbell\a del\x7f", "cr\\x0dbell\\x07 del\\x7f"},
        {"csi \xc2\x9b and nel \xc2\x85", "csi \\u009b and nel \\u0085"},  // C1 controls, UTF-8
        {"raw \x9b and cut \xe2\x82", "raw \\x9b and cut \\xe2\\x82"},     // not UTF-8
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0"},
    };
    for (const auto& c : cases) EXPECT_EQ(terminalSafe(c.in), c.want) << c.in;
}

// A pseudo-terminal in raw mode, so that what its slave side is written reads back unchanged.
struct RawTerminal {
    int master = -1, slave = -1;
    ~RawTerminal() {
        ::close(slave);
        ::close(master);
    }
};

void openRawTerminal(RawTerminal& t) {
    ASSERT_EQ(::openpty(&t.master, &t.slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(t.slave, &raw), 0);
    ::cfmakeraw(&raw);  // no line-end translation
    ASSERT_EQ(::tcsetattr(t.slave, TCSANOW, &raw), 0);
}

// Runs write with fd standing for the terminal, then reads back what it wrote.
template <class Write>
void writeToTerminal(const RawTerminal& t, int fd, std::string& got, Write&& write) {
    const int saved = ::dup(fd);
    ::dup2(t.slave, fd);
    write();
    ::dup2(saved, fd);
    ::close(saved);
    got.assign(256, '\0');
    const ssize_t n = ::read(t.master, got.data(), got.size());
    ASSERT_GT(n, 0);
    got.resize(static_cast<size_t>(n));
}

// A terminal gets the escapes, a file the exact bytes.
TEST(Output, EscapesOnlyForATerminal) {
    const std::string text = "name:\x1b]0;owned\x07\x1b[2J end\n";
    {
        RawTerminal t;
        ASSERT_NO_FATAL_FAILURE(openRawTerminal(t));
        for (int fd : {1, 2}) {
            std::string got;
            ASSERT_NO_FATAL_FAILURE(writeToTerminal(t, fd, got, [&] { fd == 1 ? writeStdout(text) : writeStderr(text); }));
            EXPECT_EQ(got, "name:\\x1b]0;owned\\x07\\x1b[2J end\n") << fd;
        }
    }

    EXPECT_EQ(testing::capture([&] {
                  writeStdout(text);
                  return 0;
              }).out,
              text);
}

// Pieces come out one after another, each escaped as alone for a terminal, exact for a file.
TEST(Output, PiecesAsOneTextEachEscaped) {
    const std::vector<std::string> pieces = {"a\x1b[2J\n", "", "caf\xc3\xa9\n", "b\x07"};
    {
        RawTerminal t;
        ASSERT_NO_FATAL_FAILURE(openRawTerminal(t));
        std::string got;
        ASSERT_NO_FATAL_FAILURE(writeToTerminal(t, 1, got, [&] { writeStdoutPieces(pieces); }));
        EXPECT_EQ(got, "a\\x1b[2J\ncaf\xc3\xa9\nb\\x07");
    }

    EXPECT_EQ(testing::capture([&] {
                  writeStdoutPieces(pieces);
                  return 0;
              }).out,
              "a\x1b[2J\ncaf\xc3\xa9\nb\x07");
}

}  // namespace
}  // namespace orvane::support
