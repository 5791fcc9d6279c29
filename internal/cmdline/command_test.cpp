/*
 * Drives the command-line parser over a small tree of its own and compares what it prints, returns
 * and records with texts written out in full. The table tests build a fresh Tool for each row, so
 * flag targets and counters start clean. A run goes through execute with both output streams
 * captured, and the error it reports is folded into the captured text so that one comparison
 * covers both. The expected help texts are built from one another, so their order of definition
 * matters. The last tests ask for completions on the same tree, without running an action.
 */
#include "internal/cmdline/command.hpp"

#include <gtest/gtest.h>

#include "internal/support/capture_test_util.hpp"
#include "internal/support/output.hpp"

namespace orvane::cmdline {
namespace {

using orvane::testing::capture;
using orvane::testing::Captured;

// A small tree of its own, so that the parser is tested apart from any program.
struct Tool {
    // Flag targets come before root, so they are destroyed after it and outlive the commands that
    // hold their addresses.
    std::string config, name, id;
    bool verbose = false, all = false, quiet = false;
    // Counts the initializer's runs; the initializer returns initStatus, and a non-zero value
    // there ends the run before the action.
    int inits = 0;
    int initStatus = 0;
    // Goes up each time the filler of "group" runs; more than one would mean that "one" had been
    // added twice.
    int groupFills = 0;
    Command root{"tool", "A tool", "Tool does things.\n"};

    // Children are added as get, group, secret, help, and suggestions for an unknown command come
    // in that same order. The lambdas keep this, so a Tool has to stay at its address; Command's
    // deleted copy constructor already keeps it from being copied.
    Tool() {
        // A shorthand of 0 means the flag has no short form: help then leaves the short column
        // blank, as in "      --config string".
        root.persistentTextFlag("config", 0, &config, "config file");
        root.persistentBoolFlag("verbose", 0, &verbose, "more words");
        auto get = std::make_unique<Command>("get", "Get a thing");
        get->textFlag("name", 'n', &name, "thing name");
        get->textFlag("id", 0, &id, "thing id");
        get->boolFlag("all", 'a', &all, "all things");
        get->boolFlag("quiet", 'q', &quiet, "say less");
        // Marked in the order name, id, while the expected error says "id", "name": that shows the
        // parser sorts them.
        get->markRequired("name");
        get->markRequired("id");
        get->action = [this](Command&, const std::vector<std::string>& args) {
            // Prints every target, so one line of output shows all that parsing stored, including
            // flags left at their defaults.
            std::string text = "get name=" + name + " id=" + id + " all=" + (all ? "1" : "0") +
                               " quiet=" + (quiet ? "1" : "0") + " verbose=" + (verbose ? "1" : "0") + " args=";
            // Brackets keep the words apart and make an empty one visible: x, -n, y print as
            // [x][-n][y].
            for (const auto& a : args) text += "[" + a + "]";
            support::writeStdout(text + "\n");
            return 0;
        };
        root.add(std::move(get));
        // Filled when first used, as a program's subtrees are: every test of it also tests that.
        auto group = std::make_unique<Command>("group", "A group");
        group->fillLater([this](Command& self) {
            ++groupFills;
            auto one = std::make_unique<Command>("one", "First of the group");
            // A status the parser itself gives in none of these tests (it ends with 0 or 1), so
            // seeing 3 proves that the action's own result came back.
            one->action = [](Command&, const std::vector<std::string>&) { return 3; };
            self.add(std::move(one));
        });
        root.add(std::move(group));
        auto secret = std::make_unique<Command>("secret", "Not listed");
        // Together these settings make the command absent from listings and suggestions, leave the
        // initializer count at 0, and pass words such as "-x --help get" on to the action
        // untouched.
        secret->hidden = true;
        secret->runsInitializers = false;
        secret->parsesFlags = false;
        secret->action = [](Command&, const std::vector<std::string>& args) {
            std::string text = "secret";
            for (const auto& a : args) text += " " + a;
            support::writeStdout(text + "\n");
            return 0;
        };
        root.add(std::move(secret));
        addHelpCommand(root);
    }

    // Runs one command line on this tree with the counting initializer. A reported error is
    // appended to the captured output as "<error:...>", so an expected output without that mark
    // also asserts that no error was set.
    Captured run(const std::vector<std::string>& args) {
        // Declared outside the lambda because the captured call hands back only the status.
        std::optional<std::string> error;
        Captured c = capture([&] {
            Outcome o = execute(root, args, {[this] {
                                    ++inits;
                                    return initStatus;
                                }});
            error = o.error;
            return o.status;
        });
        if (error) c.out += "<error:" + *error + ">";
        return c;
    }
};

// The root has no action, so its usage line offers "[command]" and not "[flags]"; "secret" must
// not appear. Descriptions line up three spaces after the widest flag: "--config string" is 15
// characters, so "--verbose", at 9, is followed by 9 spaces.
const std::string kRootUsage =
    "Usage:\n"
    "  tool [command]\n"
    "\n"
    "Available Commands:\n"
    "  get         Get a thing\n"
    "  group       A group\n"
    "  help        Help about any command\n"
    "\n"
    "Flags:\n"
    "      --config string   config file\n"
    "  -h, --help            help for tool\n"
    "      --verbose         more words\n"
    "\n"
    "Use \"tool [command] --help\" for more information about a command.\n";
// The long text is shown in place of the short one. It ends with its own line feed, yet just one
// blank line follows, as after "Get a thing", which has none. Must stay below kRootUsage, since
// these strings are initialized in order of definition.
const std::string kRootHelp = "Tool does things.\n\n" + kRootUsage;

// The root's persistent flags as a subcommand shows them. --help is not among them, because each
// command lists its own. Must stay above the texts that append it.
const std::string kGlobal =
    "Global Flags:\n"
    "      --config string   config file\n"
    "      --verbose         more words\n";

// Flags are sorted by long name, not by the order in which Tool adds them. Each block has its own
// column: here it follows "--name string", in the global block "--config string".
const std::string kGetUsage =
    "Usage:\n"
    "  tool get [flags]\n"
    "\n"
    "Flags:\n"
    "  -a, --all           all things\n"
    "  -h, --help          help for get\n"
    "      --id string     thing id\n"
    "  -n, --name string   thing name\n"
    "  -q, --quiet         say less\n"
    "\n" +
    kGlobal;
const std::string kGetHelp = "Get a thing\n\n" + kGetUsage;

// Showing "one" here takes the deferred filler, so asking for this help builds the subtree. The
// closing hint appears only for commands that have subcommands.
const std::string kGroupHelp =
    "A group\n"
    "\n"
    "Usage:\n"
    "  tool group [command]\n"
    "\n"
    "Available Commands:\n"
    "  one         First of the group\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for group\n"
    "\n" +
    kGlobal +
    "\n"
    "Use \"tool group [command] --help\" for more information about a command.\n";

// The command's own "[command]" stays in the usage line, with "[flags]" added after it.
const std::string kHelpHelp =
    "Help about any command\n"
    "\n"
    "Usage:\n"
    "  tool help [command] [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for help\n"
    "\n" +
    kGlobal;

// What standard error holds after a flag error. The usage already ends with a line feed, so the
// one added here leaves a blank line at the end.
std::string flagError(const std::string& text, const std::string& usage) {
    return "Error: " + text + "\n" + usage + "\n";
}

// One command line and its expected result. out leaves out the "<error:...>" suffix, which the
// loop derives from err; inits tells whether the run got as far as the initializer.
struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    int inits;
};

TEST(Execute, DispatchHelpAndFailures) {
    // The rest of the action's line when only the name and "--id i" were given; rows put "get
    // name=x" before it.
    const std::string ok = " id=i all=0 quiet=0 verbose=0 args=\n";
    // clang-format off
    const Case cases[] = {
        // Help: alone, by flag anywhere while the command is found, by the help command.
        {{}, kRootHelp, "", 0, 0},
        {{"--help"}, kRootHelp, "", 0, 0},
        {{"--help", "get"}, kGetHelp, "", 0, 0},
        {{"get", "-h", "-n", "x"}, kGetHelp, "", 0, 0},
        {{"get", "-h", "-n"}, "", flagError("flag needs an argument: 'n' in -n", kGetUsage), 1, 0},
        {{"group"}, kGroupHelp, "", 0, 0},
        {{"group", "zzz", "--verbose"}, kGroupHelp, "", 0, 0},
        {{"group", ""}, kGroupHelp, "", 0, 0},
        {{"help"}, kRootHelp, "", 0, 1},
        {{"help", "group"}, kGroupHelp, "", 0, 1},
        {{"help", "help"}, kHelpHelp, "", 0, 1},
        {{"help", "get", "extra"}, kGetHelp, "", 0, 1},
        {{"help", "nope", "a b"}, "", "Unknown help topic [`nope` `a b`]\n" + kRootUsage, 0, 1},
        {{"--help=false"}, kRootHelp, "", 0, 0},

        // Values: all the ways of giving them, flags before, between and after the words.
        {{"get", "-n", "x", "--id", "i"}, "get name=x" + ok, "", 0, 1},
        {{"-n", "x", "get", "--id=i"}, "get name=x" + ok, "", 0, 1},
        // An unknown flag is taken to want a value while the command is found.
        {{"-a", "get"}, "", flagError("unknown shorthand flag: 'a' in -a", kRootUsage), 1, 0},
        {{"get", "-nx", "--id", "i"}, "get name=x" + ok, "", 0, 1},
        {{"get", "-n=x", "--id", "i"}, "get name=x" + ok, "", 0, 1},
        {{"get", "-n=", "--id", "i"}, "get name==" + ok, "", 0, 1},
        {{"get", "--name=a=b", "--id", "i"}, "get name=a=b" + ok, "", 0, 1},
        {{"get", "--name", "--id", "--id", "i"}, "get name=--id" + ok, "", 0, 1},
        {{"get", "-qan", "v", "--id", "", "w"}, "get name=v id= all=1 quiet=1 verbose=0 args=[w]\n", "", 0, 1},
        {{"get", "-qanv", "--id=", "--verbose", "x", "--", "-n", "y"},
         "get name=v id= all=1 quiet=1 verbose=1 args=[x][-n][y]\n", "", 0, 1},
        {{"get", "--all=F", "-q=true", "-n", "", "--id", "i", "-"}, "get name= id=i all=0 quiet=1 verbose=0 args=[-]\n", "", 0, 1},

        // Parse errors: the usage of the found command follows, then one more line feed.
        {{"get", "--bogus=1"}, "", flagError("unknown flag: --bogus", kGetUsage), 1, 0},
        {{"get", "-qX"}, "", flagError("unknown shorthand flag: 'X' in -qX", kGetUsage), 1, 0},
        {{"get", "--name"}, "", flagError("flag needs an argument: --name", kGetUsage), 1, 0},
        {{"get", "-qn"}, "", flagError("flag needs an argument: 'n' in -qn", kGetUsage), 1, 0},
        {{"get", "---x"}, "", flagError("bad flag syntax: ---x", kGetUsage), 1, 0},
        {{"get", "--all=maybe"}, "",
         flagError(R"(invalid argument "maybe" for "-a, --all" flag: strconv.ParseBool: parsing "maybe": invalid syntax)",
                   kGetUsage),
         1, 0},
        {{"get", "--verbose="}, "",
         flagError(R"(invalid argument "" for "--verbose" flag: strconv.ParseBool: parsing "": invalid syntax)", kGetUsage),
         1, 0},
        {{"--help=x"}, "",
         flagError(R"(invalid argument "x" for "-h, --help" flag: strconv.ParseBool: parsing "x": invalid syntax)",
                   kRootUsage),
         1, 0},

        // Required flags: after the initializer, sorted, empty values count as given.
        {{"get"}, "", flagError(R"(required flag(s) "id", "name" not set)", kGetUsage), 1, 1},
        {{"get", "--", "-n", "x"}, "", flagError(R"(required flag(s) "id", "name" not set)", kGetUsage), 1, 1},
        {{"get", "--id", ""}, "", flagError(R"(required flag(s) "name" not set)", kGetUsage), 1, 1},

        // Unknown commands at the root, with suggestions in the order the commands were added.
        {{"gte"}, "", "Error: unknown command \"gte\" for \"tool\"\n\nDid you mean this?\n\tget\n\nRun 'tool --help' for usage.\n", 1, 0},
        {{"G"}, "", "Error: unknown command \"G\" for \"tool\"\n\nDid you mean this?\n\tget\n\tgroup\n\nRun 'tool --help' for usage.\n", 1, 0},
        {{"HLEP", "--help"}, "", "Error: unknown command \"HLEP\" for \"tool\"\n\nDid you mean this?\n\thelp\n\nRun 'tool --help' for usage.\n", 1, 0},
        {{"secre"}, "", "Error: unknown command \"secre\" for \"tool\"\nRun 'tool --help' for usage.\n", 1, 0},
        {{"-"}, "", "Error: unknown command \"-\" for \"tool\"\nRun 'tool --help' for usage.\n", 1, 0},
        {{"a\tb"}, "", "Error: unknown command \"a\\tb\" for \"tool\"\nRun 'tool --help' for usage.\n", 1, 0},
        {{""}, "", "Error: unknown command \"\" for \"tool\"\n\nDid you mean this?\n\tget\n\tgroup\n\thelp\n\nRun 'tool --help' for usage.\n", 1, 0},
        {{"--config", "get", "zzz"}, "", "Error: unknown command \"zzz\" for \"tool\"\nRun 'tool --help' for usage.\n", 1, 0},

        // Actions: the status comes back; a hidden command runs and may take every word.
        {{"group", "one"}, "", "", 3, 1},
        {{"secret", "-x", "--help", "get"}, "secret -x --help get\n", "", 0, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Names the failing row in the test's message; brackets show empty words.
        std::string line;
        for (const auto& a : c.args) line += "[" + a + "]";
        // A new tree for each row, since targets, counters and given flags would carry over.
        Tool tool;
        Captured got = tool.run(c.args);
        std::string wantOut = c.out;
        // Derives the reported error from the expected standard error, so rows needn't state it
        // twice. Rows ending in 0 or 3 report none, among them the unknown help topic, which
        // prints a message but succeeds.
        if (c.status == 1 && !c.err.empty() && c.err.starts_with("Error: ")) {
            std::string text = c.err.substr(7);
            // The error is the text after "Error: " up to the closing hint or, for flag errors, up
            // to the usage. For "gte" it keeps the suggestions and one line feed after "get", as
            // the cut takes only the line feed just before "Run".
            size_t end = text.find("\nRun '");
            if (end == std::string::npos) end = text.find("\nUsage:");
            wantOut += "<error:" + text.substr(0, end) + ">";
        }
        EXPECT_EQ(got.out, wantOut) << line;
        EXPECT_EQ(got.err, c.err) << line;
        EXPECT_EQ(got.status, c.status) << line;
        EXPECT_EQ(tool.inits, c.inits) << line;
    }
}

// Status 1 is also what a missing required flag gives, so the two empty texts are what prove that
// the initializer ended the run. An empty out shows too that no error was reported, as run would
// have appended it.
TEST(Execute, InitializerCanEndTheRun) {
    Tool tool;
    tool.initStatus = 1;
    Captured got = tool.run({"get"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "");  // the required-flag check never came
}

TEST(Execute, VersionFlagOfOneCommand) {
    struct Case {
        std::vector<std::string> args;
        // When set, the expected output is the tree's own help, which here has a --version row
        // that kRootHelp lacks; out is then ignored.
        bool helpShown;
        std::string out;
        int status;
    } cases[] = {
        {{"--version"}, false, "tool 9.9\n", 0},
        {{"--version", "--verbose"}, false, "tool 9.9\n", 0},
        {{"--version", "--help"}, true, "", 0},
        {{"--version=false"}, true, "", 0},
        // Only the command that has it: below the root the flag is unknown.
        {{"get", "--version"}, false, "<error:unknown flag: --version>", 1},
    };
    for (const auto& c : cases) {
        Tool tool;
        tool.root.setVersion("tool 9.9");
        Captured got = tool.run(c.args);
        EXPECT_EQ(got.out, c.helpShown ? tool.root.helpText() : c.out) << c.args.front();
        EXPECT_EQ(got.status, c.status) << c.args.front();
        // Neither version, help nor a flag error may reach the initializer.
        EXPECT_EQ(tool.inits, 0) << c.args.front();
    }
    Tool tool;
    tool.root.setVersion("tool 9.9");
    const std::string help = tool.root.helpText();
    // Six spaces before the name mean there is no short form.
    EXPECT_NE(help.find("\n      --version "), std::string::npos);
    EXPECT_NE(help.find(" version for tool\n"), std::string::npos);
}

// Covers each way of giving a value: the next word, after "=", joined to the letter, and the next
// word after the letter.
TEST(Execute, ListFlagKeepsEveryValueInOrder) {
    std::vector<std::string> tags;
    Command root{"tool", "A tool"};
    root.listFlag("tag", 't', &tags, "a tag; repeatable");
    // Without an action the root would show its help instead of ending quietly.
    root.action = [](Command&, const std::vector<std::string>&) { return 0; };
    Captured got = capture([&] { return execute(root, {"--tag", "a", "--tag=b", "-tc", "-t", "d:e"}, {}).status; });
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(tags, (std::vector<std::string>{"a", "b", "c", "d:e"}));
    EXPECT_NE(root.helpText().find("\n  -t, --tag stringArray   a tag; repeatable\n"), std::string::npos) << root.helpText();
    // A second run on the same tree: a list flag still needs a value each time it is given.
    EXPECT_EQ(capture([&] { return execute(root, {"--tag"}, {}).status; }).status, 1);
}

TEST(Execute, ALaterFilledCommandIsFilledOnceAndOnlyWhenUsed) {
    struct Case {
        std::vector<std::string> args;
        // How often the filler of "group" has run by the end of the command line.
        int fills;
    } cases[] = {
        {{"--help"}, 0},  // the listing needs only its name and short text
        {{"get", "-n", "x", "--id", "y"}, 0},
        {{"grop"}, 0},  // suggested by name
        {{"group"}, 1},
        {{"group", "one"}, 1},
        {{"group", "one", "--help"}, 1},
        {{"group", "--nope"}, 1},
        {{"help", "group", "one"}, 1},
    };
    for (const auto& c : cases) {
        Tool tool;
        // The result is ignored on purpose: some rows fail, and only the number of fills counts.
        tool.run(c.args);
        EXPECT_EQ(tool.groupFills, c.fills) << c.args[0] << " " << c.args.size();
    }
    // One tree serves all three completions. "gr" is still being typed, so group is matched by
    // name and not entered, leaving the count at 0. The next call walks into group and fills it;
    // the third finds it filled, so the count stays at 1.
    Tool tool;
    EXPECT_EQ(complete(tool.root, {"gr"}), std::vector<std::string>{"group"});
    EXPECT_EQ(tool.groupFills, 0);
    EXPECT_EQ(complete(tool.root, {"group", ""}), std::vector<std::string>{"one"});
    EXPECT_EQ(complete(tool.root, {"group", "o"}), std::vector<std::string>{"one"});
    EXPECT_EQ(tool.groupFills, 1);
}

TEST(Complete, CommandsAndFlags) {
    // An empty want has several causes: get has no subcommands, "--name" or the n closing "-qn"
    // still awaits its value, and secret takes no flags. An unknown word such as zzz is passed
    // over, and the root's commands are still offered.
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> want;
    } cases[] = {
        {{""}, {"get", "group", "help"}},
        {{"g"}, {"get", "group"}},
        {{"--verbose", "gr"}, {"group"}},
        {{"group", ""}, {"one"}},
        {{"get", ""}, {}},
        {{"get", "--n"}, {"--name"}},
        {{"get", "-"}, {"--all", "--config", "--help", "--id", "--name", "--quiet", "--verbose"}},
        {{"get", "--name", ""}, {}},
        {{"get", "-qn", ""}, {}},
        {{"secret", "-"}, {}},
        {{"zzz", "g"}, {"get", "group"}},
    };
    for (const auto& c : cases) {
        Tool tool;
        EXPECT_EQ(complete(tool.root, c.words), c.want) << c.words.back();
    }
}

// Known values are filtered by what has been typed: "ot" leaves only other, while "o" keeps both.
// Once the value is given, by "--name=" or by a word of its own, the next word is an ordinary
// argument and gets nothing.
TEST(Complete, ValuesOfFlags) {
    struct Case {
        std::vector<std::string> words;
        bool files;
        std::vector<std::string> values;
    } cases[] = {
        {{"get", "--name", ""}, false, {"one", "other"}},
        {{"get", "-n", "ot"}, false, {"other"}},
        {{"get", "-qn", "o"}, false, {"one", "other"}},
        {{"get", "--id", ""}, false, {}},  // nothing known
        {{"--config", "x"}, true, {}},     // a persistent flag, at the root
        {{"get", "--config", ""}, true, {}},
        {{"get", "--name=", ""}, false, {}},  // the value was given already
        {{"get", "--config", "a", ""}, false, {}},
    };
    for (const auto& c : cases) {
        Tool tool;
        // Registered on the root, which owns the flag; the "get --config" row checks that a
        // subcommand finds it through its ancestors.
        tool.root.completeValue(*tool.root.flag("config"), {true, {}});
        Command& get = *tool.root.child("get");
        get.completeValue(*get.flag("name"), {false, {"one", "other"}});
        Completion got = completion(tool.root, c.words);
        // Compares only the words; the help that goes with each candidate isn't checked here.
        std::vector<std::string> words;
        for (const auto& cand : got.candidates) words.push_back(cand.word);
        EXPECT_EQ(got.files, c.files) << c.words.back();
        EXPECT_EQ(words, c.values) << c.words.back();
    }
}

}  // namespace
}  // namespace orvane::cmdline
