// The help of every command, byte for byte, and the ways of asking for it.

#include <gtest/gtest.h>

#include "tests/cli/golden.hpp"

namespace orvane::clitest {
namespace {

// The layout of a leaf command with a one-line description: the description, one blank line, the
// usage.
std::string helpOf(const std::string& text, const std::string& usage) { return text + "\n\n" + usage; }

// Each row runs orvane as a process of its own and compares the whole of standard output, so a
// single changed blank in a flag table fails it. Commands and flags are listed in alphabetical
// order, and a new one needs its line at the right place here or in golden.hpp.
TEST(Help, EveryCommand) {
    TempDir home;
    // A group that gets no subcommand, or an unknown one, prints this text and succeeds. It ends
    // with a closing hint after the global flags, where a leaf command stops at the flags.
    const std::string appHelp =
        "Create, show, list, and delete Orvane applications.\n"
        "\n"
        "Usage:\n"
        "  orvane app [command]\n"
        "\n"
        "Available Commands:\n"
        "  create      Create a new Orvane application\n"
        "  delete      Delete an Orvane application\n"
        "  list        List Orvane applications\n"
        "  show        Show details of an Orvane application\n"
        "\n"
        "Flags:\n"
        "  -h, --help   help for app\n"
        "\n" +
        kGlobal +
        "\n"
        "Use \"orvane app [command] --help\" for more information about a command.\n";
    const std::string instanceHelp =
        "Create, show, list, and delete Orvane application instances.\n"
        "\n"
        "Usage:\n"
        "  orvane instance [command]\n"
        "\n"
        "Available Commands:\n"
        "  create      Create a new Orvane application instance\n"
        "  delete      Delete an Orvane application instance\n"
        "  list        List Orvane application instances\n"
        "  show        Show details of an Orvane application instance\n"
        "\n"
        "Flags:\n"
        "  -h, --help   help for instance\n"
        "\n" +
        kGlobal +
        "\n"
        "Use \"orvane instance [command] --help\" for more information about a command.\n";
    // The description brings its own line break and blank line, so kApplyUsage follows directly;
    // helpOf would add two more line breaks.
    const std::string applyHelp =
        "Deploy Orvane applications and their instances from YAML configuration files.\n"
        "This command reads a configuration file, analyzes the current state, and applies\n"
        "the necessary changes to deploy your applications across multiple cloudlets.\n"
        "\n" +
        kApplyUsage;
    // help takes a command's name as an argument but has no subcommands of its own, hence no
    // command list and no closing hint.
    const std::string helpHelp =
        "Help about any command\n"
        "\n"
        "Usage:\n"
        "  orvane help [command] [flags]\n"
        "\n"
        "Flags:\n"
        "  -h, --help   help for help\n"
        "\n" +
        kGlobal;
    const std::string completionHelp =
        "Generate the autocompletion script for the specified shell\n"
        "\n"
        "Usage:\n"
        "  orvane completion [command]\n"
        "\n"
        "Available Commands:\n"
        "  bash        Generate the autocompletion script for bash\n"
        "  fish        Generate the autocompletion script for fish\n"
        "  powershell  Generate the autocompletion script for powershell\n"
        "  zsh         Generate the autocompletion script for zsh\n"
        "\n"
        "Flags:\n"
        "  -h, --help   help for completion\n"
        "\n" +
        kGlobal +
        "\n"
        "Use \"orvane completion [command] --help\" for more information about a command.\n";
    // loading starts with the command that loads the script and may go on over more lines. The two
    // blanks in front of it indent its first line only, so the advice for new shells starts at the
    // left margin.
    auto shellHelp = [](const std::string& shell, const std::string& loading) {
        // clang-format off
        return "Print a " + shell + " script that completes orvane's commands and flags.\n\nLoad it in the current shell with:\n\n  " +
               loading +
               "\n\n"
               "Usage:\n"
               "  orvane completion " + shell + " [flags]\n"
               "\n"
               "Flags:\n"
               "  -h, --help   help for " + shell + "\n"
               "\n" +
               kGlobal;
        // clang-format on
    };

    struct Case {
        std::vector<std::string> words;
        std::string out;
    } cases[] = {
        {{}, kRootHelp},
        {{"app"}, appHelp},
        {{"app", "create", "--help"}, helpOf("Create a new Orvane application", kAppCreateUsage)},
        {{"app", "show", "-h"}, helpOf("Show details of an Orvane application", appLeafUsage("show"))},
        {{"app", "list", "--help"}, helpOf("List Orvane applications", appLeafUsage("list"))},
        {{"app", "delete", "--help"}, helpOf("Delete an Orvane application", appLeafUsage("delete"))},
        {{"instance"}, instanceHelp},
        {{"instance", "create", "--help"}, helpOf("Create a new Orvane application instance", kInstanceCreateUsage)},
        {{"instance", "show", "--help"}, helpOf("Show details of an Orvane application instance", instanceLeafUsage("show"))},
        {{"instance", "list", "--help"}, helpOf("List Orvane application instances", instanceLeafUsage("list"))},
        {{"instance", "delete", "--help"}, helpOf("Delete an Orvane application instance", instanceLeafUsage("delete"))},
        {{"apply", "--help"}, applyHelp},
        {{"help", "--help"}, helpHelp},
        {{"completion"}, completionHelp},
        {{"completion", "bash", "--help"},
         shellHelp("bash", "source <(orvane completion bash)\n\nTo load it in every new shell, add that line to ~/.bashrc.")},
        {{"completion", "zsh", "--help"},
         shellHelp("zsh", "source <(orvane completion zsh)\n\n"
                          "To load it in every new shell, add that line to ~/.zshrc after compinit.")},
        {{"completion", "fish", "--help"},
         shellHelp("fish", "orvane completion fish | source\n\n"
                           "To load it in every new shell, save it as ~/.config/fish/completions/orvane.fish.")},
        {{"completion", "powershell", "--help"},
         shellHelp("powershell", "orvane completion powershell | Out-String | Invoke-Expression\n\n"
                                 "To load it in every new shell, add that line to your PowerShell profile.")},

        // The other ways to the same texts.
        {{"--help"}, kRootHelp},
        {{"-h", "app"}, appHelp},
        {{"--help", "app"}, appHelp},
        {{"app", "--help", "create"}, helpOf("Create a new Orvane application", kAppCreateUsage)},
        {{"app", "nosuch", "--username", "u"}, appHelp},
        {{"app", ""}, appHelp},
        {{"app", "create", "extra", "-h"}, helpOf("Create a new Orvane application", kAppCreateUsage)},
        {{"help"}, kRootHelp},
        {{"help", "app"}, appHelp},
        {{"help", "instance", "create"}, helpOf("Create a new Orvane application instance", kInstanceCreateUsage)},
        {{"help", "app", "nosuch"}, appHelp},
        {{"help", "help"}, helpHelp},
        {{"--base-url", "http://x", "--password", "p", "instance", "-h"}, instanceHelp},
    };
    for (const auto& c : cases) {
        // home is an empty directory, so no settings file is found. With a settings file there,
        // the rows that begin with help would print a "Using config file" line before the text.
        auto r = runOrvane(c.words, home.path);
        EXPECT_EQ(r.out, c.out) << describe(c.words);
        EXPECT_EQ(r.err, "") << describe(c.words);
        EXPECT_EQ(r.status, 0) << describe(c.words);
    }
}

TEST(Help, HelpWithoutActionNeedsNoHome) {
    // Help comes before the settings initializer, so HOME is not needed for it.
    for (std::vector<std::string> words : {std::vector<std::string>{}, {"app"}, {"app", "create", "-h"}}) {
        // The empty home makes runOrvane unset HOME. EveryCommand compares the help texts; what
        // counts here is that nothing complains and the status is 0.
        auto r = runOrvane(words, "");
        EXPECT_EQ(r.err, "") << describe(words);
        EXPECT_EQ(r.status, 0) << describe(words);
    }
    auto r = runOrvane({"help"}, "");  // an ordinary command: the initializer runs first
    // The message goes to standard output and is all there is: no help text follows it. So the
    // command help and the flag --help behave differently when HOME is missing.
    EXPECT_EQ(r.out, "$HOME is not defined\n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace orvane::clitest
