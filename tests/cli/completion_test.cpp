// Completion: the scripts print without the settings initializer, and the bash script
// really completes in a real bash.

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/cli/golden.hpp"

namespace orvane::clitest {
namespace {

TEST(Completion, ScriptsNeedNoHomeAndAnnounceNothing) {
    TempDir home;
    // A settings file that could be noticed: if the command announced loading it, the check for
    // empty standard error would fail.
    home.write(".orvane.yaml", "base_url: x\n");
    for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
        for (const std::string& h : {home.path, std::string()}) {
            auto r = runOrvane({"completion", shell}, h);
            EXPECT_EQ(r.status, 0) << shell;
            EXPECT_EQ(r.err, "") << shell;
            // Scripts start with a comment naming their shell, or with `#compdef orvane`, the tag
            // zsh looks for on the first line of a completion file.
            EXPECT_TRUE(r.out.starts_with(std::string("# ") + shell + " completion for orvane\n") ||
                        r.out.starts_with("#compdef orvane\n"))
                << shell << ": " << r.out.substr(0, 60);
            // The scripts get their candidates by calling back into this hidden command, the one
            // the next test runs directly.
            EXPECT_NE(r.out.find("__complete"), std::string::npos) << shell;
        }
    }
}

// Runs the hidden `__complete` command with the words typed so far. The last word is the one being
// completed and those before it give the context: `app create --de` offers the two flags of `app
// create` that start that way. Having no candidates is no error, so the status is 0 throughout.
TEST(Completion, Candidates) {
    TempDir home;
    home.write(".orvane.yaml", "base_url: x\n");
    struct Case {
        std::vector<std::string> words;
        // One candidate a line in sorted order, nothing when none fits, or the single line
        // `:files`, which tells the shell script to complete file names itself.
        std::string out;
    } cases[] = {
        {{"ap"}, "app\napply\n"},
        {{""}, "app\napply\ncompletion\ndestroy\nhelp\ninstance\n"},
        {{}, "app\napply\ncompletion\ndestroy\nhelp\ninstance\n"},
        {{"app", ""}, "create\ndelete\nlist\nshow\n"},
        {{"--config", "x.yaml", "instance", "s"}, "show\n"},
        {{"app", "create", "--de"}, "--default-flavor\n--deployment\n"},
        {{"apply", "--"}, "--auto-approve\n--base-url\n--config\n--detailed-exitcode\n--diff\n--dry-run\n--file\n--help\n--output\n--parallelism\n--password\n--quiet\n--timeout\n--username\n--wait\n"},
        {{"de"}, "destroy\n"},
        {{"destroy", "--t"}, "--timeout\n"},
        {{"app", "show", "--org", ""}, ""},
        {{"completion", "p"}, "powershell\n"},
        {{"completion", ""}, "bash\nfish\npowershell\nzsh\n"},
        // Values that name files leave the candidates to the shell; known values are offered.
        {{"apply", "-f", "dep"}, ":files\n"},
        {{"apply", "--dry-run", "--file", ""}, ":files\n"},
        {{"destroy", "-f", ""}, ":files\n"},
        {{"app", "create", "--manifest-file", "k8s/"}, ":files\n"},
        {{"--config", ""}, ":files\n"},
        {{"instance", "list", "--config", "x"}, ":files\n"},
        {{"app", "create", "--deployment", ""}, "docker\nkubernetes\n"},
        {{"app", "create", "--deployment", "k"}, "kubernetes\n"},
        {{"app", "list", "--output", ""}, "json\n"},
        {{"apply", "--output", "x"}, ""},
        {{"nosuch", ""}, "app\napply\ncompletion\ndestroy\nhelp\ninstance\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words{"__complete"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        for (const std::string& h : {home.path, std::string()}) {
            auto r = runOrvane(words, h);
            EXPECT_EQ(r.out, c.out) << describe(words);
            EXPECT_EQ(r.err, "") << describe(words);
            EXPECT_EQ(r.status, 0) << describe(words);
        }
    }
}

TEST(Completion, BashScriptCompletesInBash) {
    TempDir home;
    home.write(".orvane.yaml", "base_url: x\n");  // must not leak into the script or the candidates
    // `show` stands in for bash's own completion: it sets COMP_WORDS to the words and COMP_CWORD
    // to the index of the last, calls `_orvane` and prints COMPREPLY. For `show orvane ap` the
    // index is 1 and the line is `app apply|`. The closing bar keeps an empty reply visible. Exit
    // codes 9, 8 and 7 tell which preparing step failed.
    const std::string script = R"(
source <(orvane completion bash) || exit 9
complete -p orvane >/dev/null || exit 8
show() { COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); COMPREPLY=(); _orvane; echo "${COMPREPLY[*]}|"; }
show orvane ap
show orvane app ''
show orvane app create --re
show orvane instance create --org ''
show orvane nothing-matches zz
cd "$1" || exit 7
show orvane apply -f dep
show orvane apply --dry-run -f sub/
show orvane app create --deployment ''
)";
    testing::RunOptions opts;
    opts.env["HOME"] = home.path;
    // binDir() comes first, so the bare `orvane` in the script is the one found there, ahead of
    // any installed elsewhere.
    opts.env["PATH"] = testing::binDir() + ":" + std::getenv("PATH");
    // Only this file matches `dep`; the other two check that `web.yaml` is left out there and that
    // a directory prefix such as `sub/` is kept in the reply.
    home.write("work/deploy.yaml", "kind: x\n");
    home.write("work/web.yaml", "kind: x\n");
    home.write("work/sub/web.yaml", "kind: x\n");
    // Without the startup files, a user's own completions or aliases cannot change the result. The
    // last two words become `$0` and `$1`, the directory the script changes into.
    auto r = testing::run({"/bin/bash", "--norc", "--noprofile", "-c", script, "bash", home.path + "/work"}, opts);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // One line for each `show`, in order. The two bare bars are a free-form flag value and an
    // unknown command, neither of which has anything to offer.
    EXPECT_EQ(r.out,
              "app apply|\n"
              "create delete list show|\n"
              "--region|\n"
              "|\n"
              "|\n"
              "deploy.yaml|\n"
              "sub/web.yaml|\n"
              "docker kubernetes|\n");
}

}  // namespace
}  // namespace orvane::clitest
