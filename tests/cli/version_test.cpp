// orvane's version: the flag and the command, which need no settings and read none.

#include <gtest/gtest.h>

#include "tests/cli/golden.hpp"

namespace orvane::clitest {
namespace {

TEST(Version, FlagAndCommand) {
    TempDir home;
    const std::string settings = home.write(".orvane.yaml", "base_url: http://127.0.0.1:1\n");
    struct Case {
        std::vector<std::string> words;
        std::string home;
    } cases[] = {
        {{"--version"}, home.path},
        {{"version"}, home.path},
        {{"--version"}, ""},  // $HOME undefined stops commands, not this one
        {{"version"}, ""},
        {{"version", "extra"}, home.path},
        {{"--config", settings, "--version"}, home.path},
        {{"version", "--config", settings}, home.path},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.words));
        auto r = runOrvane(c.words, c.home);
        EXPECT_EQ(r.out, "orvane " ORVANE_EXPECTED_VERSION "\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Version, HelpWinsAndOtherCommandsKeepTheirVersionFlag) {
    TempDir home;
    auto help = runOrvane({"--version", "--help"}, home.path);
    EXPECT_EQ(help.out, kRootHelp);
    EXPECT_EQ(help.status, 0);
    // Below the root --version is what each command made of it, or unknown.
    auto apply = runOrvane({"apply", "--version"}, home.path);
    EXPECT_EQ(apply.status, 1);
    EXPECT_EQ(apply.err.substr(0, apply.err.find('\n')), "Error: unknown flag: --version");
}

}  // namespace
}  // namespace orvane::clitest
