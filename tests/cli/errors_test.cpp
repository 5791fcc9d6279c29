// The failure table: what goes to which stream, and the exit status.

#include <gtest/gtest.h>

#include "tests/cli/golden.hpp"

namespace orvane::clitest {
namespace {

// stderr and stdout for an unknown command at the root.
struct Unknown {
    // The same message for the two streams: `err` adds the "Error: " prefix and the hint about
    // --help, `out` has the message alone.
    std::string err, out;
};
// Builds the exact text expected on both streams. Without suggestions the "Did you mean this?"
// part is left out entirely. With them the text already ends in a newline, so the one added here
// leaves a blank line before "Run 'orvane --help'".
Unknown unknownCommand(const std::string& quoted, const std::vector<std::string>& suggestions) {
    std::string text = "unknown command " + quoted + " for \"orvane\"";
    if (!suggestions.empty()) {
        text += "\n\nDid you mean this?\n";
        for (const auto& s : suggestions) text += "\t" + s + "\n";
    }
    return {"Error: " + text + "\nRun 'orvane --help' for usage.\n", text + "\n"};
}

// The word reported is the first one that is neither a flag nor a flag's value: `nosuch app` names
// `nosuch`, and `--config x.yaml` is skipped. A --help after an unknown command does not turn the
// error into help.
TEST(Errors, UnknownCommands) {
    TempDir home;
    struct Case {
        std::vector<std::string> words;
        // Given apart from the word because the message escapes unprintable bytes: the byte 1
        // after `zap` is shown as the four characters `\x01`.
        std::string quoted;
        // Order matters, since it goes into the text compared. Case is ignored, as `APP` shows,
        // and small typing errors are bridged: `zap\x01` is two edits from `app`, dropping the z
        // and turning the last byte into a p.
        std::vector<std::string> suggestions;
    } cases[] = {
        {{"apl"}, "\"apl\"", {"app", "apply"}},
        {{"hlep"}, "\"hlep\"", {"help"}},
        {{"APP"}, "\"APP\"", {"app", "apply"}},
        {{"inst", "--help"}, "\"inst\"", {"instance"}},
        {{"c"}, "\"c\"", {"completion"}},
        {{""}, "\"\"", {"app", "apply", "destroy", "instance", "help", "completion"}},
        {{"nosuch", "app"}, "\"nosuch\"", {}},
        {{"-"}, "\"-\"", {}},
        {{"--config", "x.yaml", "zap\x01"}, "\"zap\\x01\"", {"app"}},
        {{"__complet"}, "\"__complet\"", {}},  // hidden commands are never suggested
    };
    for (const auto& c : cases) {
        auto r = runOrvane(c.words, home.path);
        Unknown want = unknownCommand(c.quoted, c.suggestions);
        EXPECT_EQ(r.err, want.err) << describe(c.words);
        EXPECT_EQ(r.out, want.out) << describe(c.words);
        EXPECT_EQ(r.status, 1) << describe(c.words);
    }
}

// A flag error puts the message on both streams, but the "Error: " prefix and the usage only on
// standard error.
TEST(Errors, FlagsAndRequiredFlags) {
    TempDir home;
    const std::string listUsage = appLeafUsage("list");
    // clang-format off
    struct Case {
        std::vector<std::string> words;
        // Missing flags are listed alphabetically, whatever order was typed. A flag given an empty
        // value, as in `--org=`, counts as set. Parse errors win over missing flags: `app list
        // --bogus -o x` lacks the region too, yet only the unknown flag is reported.
        std::string text;
        // The usage of the command that the words reached, so a bad flag after `app list` shows
        // that command's usage and one at the root shows the root's.
        std::string usage;
    } cases[] = {
        {{"app", "create"}, R"(required flag(s) "name", "org", "region" not set)", kAppCreateUsage},
        {{"app", "create", "-n", "a", "--org="}, R"(required flag(s) "region" not set)", kAppCreateUsage},
        {{"app", "list"}, R"(required flag(s) "org", "region" not set)", listUsage},
        {{"instance", "list", "-o", "x", "-r", "y"}, R"(required flag(s) "cloudlet", "cloudlet-org", "name" not set)",
         instanceLeafUsage("list")},
        {{"instance", "create"},
         R"(required flag(s) "app", "cloudlet", "cloudlet-org", "flavor", "name", "org", "region" not set)",
         kInstanceCreateUsage},
        {{"apply"}, R"(required flag(s) "file" not set)", kApplyUsage},
        {{"apply", "--dry-run", "--auto-approve=0"}, R"(required flag(s) "file" not set)", kApplyUsage},
        {{"app", "create", "-hX"}, "unknown shorthand flag: 'X' in -hX", kAppCreateUsage},
        {{"app", "list", "--org"}, "flag needs an argument: --org", listUsage},
        {{"app", "list", "-o"}, "flag needs an argument: 'o' in -o", listUsage},
        {{"app", "list", "--bogus", "-o", "x"}, "unknown flag: --bogus", listUsage},
        {{"app", "list", "--region=eu", "-x"}, "unknown shorthand flag: 'x' in -x", listUsage},
        {{"apply", "--dry-run=maybe"},
         R"(invalid argument "maybe" for "--dry-run" flag: strconv.ParseBool: parsing "maybe": invalid syntax)",
         kApplyUsage},
        {{"app", "--help=yes"},
         R"(invalid argument "yes" for "-h, --help" flag: strconv.ParseBool: parsing "yes": invalid syntax)",
         "Usage:\n  orvane app [command]\n\nAvailable Commands:\n"
         "  create      Create a new Orvane application\n"
         "  delete      Delete an Orvane application\n"
         "  list        List Orvane applications\n"
         "  show        Show details of an Orvane application\n"
         "\nFlags:\n  -h, --help   help for app\n\n" +
             kGlobal + "\nUse \"orvane app [command] --help\" for more information about a command.\n"},
        {{"--bogus"}, "unknown flag: --bogus", kRootUsage},
    };
    // clang-format on
    for (const auto& c : cases) {
        auto r = runOrvane(c.words, home.path);
        EXPECT_EQ(r.err, "Error: " + c.text + "\n" + c.usage + "\n") << describe(c.words);
        EXPECT_EQ(r.out, c.text + "\n") << describe(c.words);
        EXPECT_EQ(r.status, 1) << describe(c.words);
    }
}

TEST(Errors, HelpTopicsAndApplyWithoutItsFile) {
    TempDir home;
    auto r = runOrvane({"help", "nosuch", "two words"}, home.path);
    // Each topic is quoted by itself, which keeps `two words` recognisable as a single argument.
    EXPECT_EQ(r.err, "Unknown help topic [`nosuch` `two words`]\n" + kRootUsage);
    EXPECT_EQ(r.out, "");
    // An unknown help topic is reported on standard error but still counts as success, unlike an
    // unknown command.
    EXPECT_EQ(r.status, 0);

    // The required flag is given, so the run gets past the flag checks and fails on the file,
    // which was never written. Such an error comes without usage text and without a copy on
    // standard output.
    r = runOrvane({"apply", "-f", home.path + "/deploy.yaml"}, home.path);
    EXPECT_EQ(r.err, "Error: configuration file not found: " + home.path + "/deploy.yaml\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace orvane::clitest
