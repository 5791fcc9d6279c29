// The installed tree: what `cmake --install` puts under a prefix, and that each file works
// where users meet it (man, bash-completion's loader, zsh's fpath, fish's vendor
// directories); and the Debian package made from the same build.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/orvane_run.hpp"
#include "tests/support/process.hpp"

namespace orvane::installtest {
namespace {

namespace fs = std::filesystem;
using orvane::testing::RunOptions;
using orvane::testing::RunResult;
using orvane::testing::TempDir;

// A file that can't be opened reads as an empty string, so a missing file shows up as a mismatch
// in the caller's comparison.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A final newline adds no empty line: "a\nb\n" gives a and b, while blank lines in between are
// kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Strips spaces alone, not tabs. For "  ab " b is 2 and e is 3, so two characters are kept; a
// string of nothing but spaces gives "".
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Programs are found on PATH, as a user's shell would.
RunResult runTool(std::vector<std::string> argv, const RunOptions& opts = {}) {
    // env looks the program up on the PATH it is run with, so with userEnv() "orvane" resolves to
    // the copy in the prefix.
    argv.insert(argv.begin(), "/usr/bin/env");
    return orvane::testing::run(argv, opts);
}

std::string describe(const RunResult& r) { return "status " + std::to_string(r.status) + "\nout:\n" + r.out + "\nerr:\n" + r.err; }

// Paths come back relative to root, and the set makes the result independent of the directory's
// iteration order. Directories are left out, so an empty one goes unnoticed.
std::set<std::string> filesUnder(const std::string& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) out.insert(fs::relative(e.path(), root).string());
    return out;
}

// A prefix with the default installation, made once per test process.
class Installed : public ::testing::Test {
protected:
    // The install's result is only stored here; SetUp asserts it before each test, so a failed
    // install stops every test of the fixture with the tool's own output.
    static void SetUpTestSuite() {
        prefix_ = std::make_unique<TempDir>();
        install_ = runTool({ORVANE_CMAKE, "--install", ORVANE_BUILD_DIR, "--prefix", prefix_->path});
    }
    // Drops the directory when the suite ends instead of leaving it to static destruction.
    static void TearDownTestSuite() { prefix_.reset(); }
    void SetUp() override { ASSERT_EQ(install_.status, 0) << describe(install_); }

    static const std::string& prefix() { return prefix_->path; }

    // A clean login-like environment that knows nothing but the prefix and the system.
    RunOptions userEnv() const {
        // clearEnv keeps the developer's own shell settings out. PATH puts the prefix's program
        // first, and XDG_DATA_DIRS is how bash-completion and fish come to look under the prefix's
        // share.
        RunOptions o;
        o.clearEnv = true;
        o.env["HOME"] = home_.path;
        o.env["PATH"] = prefix() + "/bin:/usr/bin:/bin";
        o.env["XDG_DATA_DIRS"] = prefix() + "/share";
        o.env["TERM"] = "dumb";
        o.env["LC_ALL"] = "C.UTF-8";
        o.cwd = home_.path;
        return o;
    }

    // Not static: gtest builds a new fixture object for each test, so files written here by one
    // test are never offered as candidates in another.
    TempDir home_;

private:
    static inline std::unique_ptr<TempDir> prefix_;
    static inline RunResult install_;
};

TEST_F(Installed, PutsEachFileInPlaceAndNoEmulator) {
    // The sets must be equal, so an additional file fails the test just as a missing one does.
    EXPECT_EQ(filesUnder(prefix()), (std::set<std::string>{
                                        "bin/orvane",
                                        "share/bash-completion/completions/orvane",
                                        "share/doc/orvane/copyright",
                                        "share/fish/vendor_completions.d/orvane.fish",
                                        "share/lintian/overrides/orvane",
                                        "share/man/man1/orvane.1",
                                        "share/zsh/vendor-completions/_orvane",
                                    }));
    EXPECT_NE(fs::status(prefix() + "/bin/orvane").permissions() & fs::perms::others_exec, fs::perms::none);
    struct Script {
        const char* shell;
        const char* file;
    } scripts[] = {
        {"bash", "share/bash-completion/completions/orvane"},
        {"zsh", "share/zsh/vendor-completions/_orvane"},
        {"fish", "share/fish/vendor_completions.d/orvane.fish"},
    };
    // The installed scripts must match, byte for byte, what the installed program prints, which
    // catches a script left over from an older build.
    for (const auto& s : scripts) {
        RunResult r = runTool({"orvane", "completion", s.shell}, userEnv());
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_EQ(readFile(prefix() + "/" + s.file), r.out) << s.file;
    }
}

TEST(Install, EmulatorOnlyAsItsComponent) {
    TempDir p;
    RunResult r = runTool({ORVANE_CMAKE, "--install", ORVANE_BUILD_DIR, "--prefix", p.path, "--component", "emulator"});
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(filesUnder(p.path), std::set<std::string>{"bin/orvane-emulator"});
}

// What the three shells are given for each line typed, with each candidate's help.
struct Typed {
    std::string line;
    // Word and help, in the order the shells must show them. An empty list means that nothing may
    // be offered; an empty help marks a file name.
    std::vector<std::pair<std::string, std::string>> candidates;
};
// Shared by the bash, zsh and fish tests, so a changed command or help text is updated here once.
// Lines go into single quotes for bash and fish and so can't contain one themselves; a trailing
// space matters, as it starts a new, empty word.
const std::vector<Typed> kTyped = {
    {"orvane ap", {{"app", "Manage Orvane applications"}, {"apply", "Deploy Orvane applications from configuration files"}}},
    {"orvane app ",
     {{"create", "Create a new Orvane application"},
      {"delete", "Delete an Orvane application"},
      {"list", "List Orvane applications"},
      {"show", "Show details of an Orvane application"}}},
    {"orvane app list --",
     {{"--base-url", "base URL for the Orvane API"},
      {"--config", "config file (default is $HOME/.orvane.yaml)"},
      {"--help", "help for list"},
      {"--name", "application name"},
      {"--org", "organization name (required)"},
      {"--output", "output format: json"},
      {"--password", "password for authentication"},
      {"--region", "region (required)"},
      {"--username", "username for authentication"},
      {"--version", "application version"}}},
    // A flag's value: neither candidates nor the files of the working directory.
    {"orvane app show --org ", {}},
    // A value that names a file: the files of the working directory.
    {"orvane apply -f dep", {{"deploy.yaml", ""}}},
};

// One line per candidate ("word" or "word<TAB>help"), and "|" after each typed line. fish
// leaves the tab out of a candidate without help (a file name).
std::string expected(bool withHelp, bool bareWithoutHelp = false) {
    // For deploy.yaml, which has no help, bash expects "deploy.yaml", zsh "deploy.yaml<TAB>" and
    // fish, through bareWithoutHelp, "deploy.yaml" again. For app, bash expects the word alone and
    // the other two "app<TAB>Manage Orvane applications".
    std::string out;
    for (const auto& t : kTyped) {
        for (const auto& [word, help] : t.candidates)
            out += withHelp && !(bareWithoutHelp && help.empty()) ? word + "\t" + help + "\n" : word + "\n";
        // Written even when there are no candidates, so "orvane app show --org " yields a lone "|"
        // and a stray candidate can't be mistaken for the next line's.
        out += "|\n";
    }
    return out;
}

// Each line becomes one quoted shell word with a space before it, ready to follow "for line in".
// The quotes keep the trailing space of "orvane app ".
std::string typedLines() {
    std::string out;
    for (const auto& t : kTyped) out += " '" + t.line + "'";
    return out;
}

TEST_F(Installed, BashCompletesThroughTheCompletionLoader) {
    // home_ is also the working directory, so this is the file "dep" completes to. The temporary
    // stream closes at the end of the statement, before the shell starts.
    std::ofstream(home_.path + "/deploy.yaml") << "kind: x\n";
    // Does by hand what bash does on Tab. Exit codes 9, 8 and 7 tell which loading step failed.
    // From "complete -F _orvane orvane" the two expansions cut out "_orvane". read drops a
    // trailing space, so an empty word is added: "orvane app " gives three words and COMP_CWORD 2.
    // With extdebug on, declare -F also prints the function's line and file.
    const std::string script = R"(
source /usr/share/bash-completion/bash_completion || exit 9
__load_completion orvane || exit 8
spec=$(complete -p orvane) || exit 7
fn=${spec#*-F }; fn=${fn%% *}
for line in)" + typedLines() + R"(; do
    read -ra COMP_WORDS <<< "$line"
    [[ "$line" == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )); COMP_LINE=$line; COMP_POINT=${#line}; COMPREPLY=()
    "$fn" orvane "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf '%s\n' "${COMPREPLY[@]}" '|'
done
shopt -s extdebug
declare -F "$fn"
)";
    RunResult r = runTool({"bash", "--norc", "--noprofile", "-c", script}, userEnv());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // The last line proves where the function came from: the prefix's file, not a copy installed
    // on the system.
    EXPECT_EQ(r.out, expected(false) + "_orvane 2 " + prefix() + "/share/bash-completion/completions/orvane\n");
}

TEST_F(Installed, ZshCompletesWithHelpThroughFpath) {
    std::ofstream(home_.path + "/deploy.yaml") << "kind: x\n";
    // -f skips the user's startup files. The typed lines travel as separate arguments, so no
    // quoting is needed here.
    std::vector<std::string> argv{"zsh", "-f", ORVANE_TEST_SOURCE_DIR "/complete.zsh", prefix()};
    for (const auto& t : kTyped) argv.push_back(t.line);
    RunResult r = runTool(argv, userEnv());
    ASSERT_EQ(r.status, 0) << describe(r);
    // zsh shows "word  -- help"; keep the help alone to compare.
    std::string out = std::regex_replace(r.out, std::regex("\t(\\S+) +-- "), "\t");
    // The replacement above turned "app<TAB>app  -- Manage Orvane applications" into
    // "app<TAB>Manage Orvane applications", the form expected(true) builds. The closing path shows
    // that the function was found in the prefix.
    EXPECT_EQ(out, expected(true) + prefix() + "/share/zsh/vendor-completions/_orvane\n");
}

TEST_F(Installed, FishCompletesWithHelpFromItsVendorDirectory) {
    std::ofstream(home_.path + "/deploy.yaml") << "kind: x\n";
    // complete -C prints the candidates for a command line, with a tab before the help. functions
    // --details then names the file that defined the function, which must be the one in the
    // prefix.
    const std::string script = "for line in" + typedLines() + R"(
    complete -C $line
    echo '|'
end
functions --details __orvane_complete
)";
    RunResult r = runTool({"fish", "-c", script}, userEnv());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected(true, true) + prefix() + "/share/fish/vendor_completions.d/orvane.fish\n");
}

TEST_F(Installed, ManPageRendersWithoutWarnings) {
    const std::string page = prefix() + "/share/man/man1/orvane.1";
    // -ww turns on all of groff's warnings. They go to standard error and need not change the exit
    // status, so the empty err is the real check.
    RunResult groff = runTool({"groff", "-ww", "-man", "-Tutf8", page}, userEnv());
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.err, "");
    EXPECT_NE(groff.out.find("ORVANE(1)"), std::string::npos);
    RunOptions env = userEnv();
    // Fixes the width, so that the result doesn't depend on the terminal the tests run in.
    env.env["MANWIDTH"] = "80";
    // -l takes the argument as a local file instead of searching the manual path.
    RunResult man = runTool({"man", "--warnings", "-l", page}, env);
    EXPECT_EQ(man.status, 0);
    EXPECT_EQ(man.err, "");
}

// The page as a reader sees it, one section or subsection a block: its heading line, then
// its lines. Wide enough that no help text wraps.
std::map<std::string, std::vector<std::string>> renderedBlocks(const RunOptions& env, const std::string& page) {
    // -P-cbou hands grotty the options that turn off colour escapes, overstruck bold and
    // underlining, leaving plain text to compare.
    RunResult r = runTool({"groff", "-man", "-Tutf8", "-rLL=400n", "-P-cbou", page}, env);
    std::map<std::string, std::vector<std::string>> out;
    std::string heading;
    for (const std::string& l : lines(r.out)) {
        // Indentation tells the kinds apart: text in column 0 is a section, exactly three spaces a
        // subsection, anything deeper or empty belongs to the current block. So "   orvane app
        // list [flags]" opens a block under that title. The page's header and footer lines also
        // start in column 0 and get blocks of their own.
        if (!l.empty() && l[0] != ' ')
            heading = l;
        else if (l.starts_with("   ") && !l.starts_with("    "))
            heading = trim(l);
        else
            out[heading].push_back(trim(l));
    }
    return out;
}

// Candidates with their help, straight from the installed program.
std::vector<std::pair<std::string, std::string>> described(const RunOptions& env, std::vector<std::string> words) {
    // The last word is the one being completed: "" asks for subcommands, "--" for flags.
    words.insert(words.begin(), {"orvane", "__completev"});
    std::vector<std::pair<std::string, std::string>> out;
    // Splits at the first tab. Without one, npos + 1 wraps to 0 and the whole line serves as both
    // word and help.
    for (const std::string& l : lines(runTool(words, env).out)) out.emplace_back(l.substr(0, l.find('\t')), l.substr(l.find('\t') + 1));
    return out;
}

// Whether the block lists the flag: its tag line, then its help; or, for a tag shorter than the
// indentation (--diff), both on one line.
bool listsFlag(const std::vector<std::string>& block, const std::string& flag, const std::string& help) {
    // Matches "--org", "--org string" and "-o, --org string". regex_match needs the whole line, so
    // a longer flag with the same beginning doesn't count.
    std::regex tag("(-., )?" + flag + "( [a-z]+)?");
    // Cuts at the first space from index 20 on: "config file (default is $HOME/.orvane.yaml)"
    // becomes "config file (default". A help with no space there is used whole.
    const std::string firstWords = help.substr(0, help.find(' ', 20));
    for (size_t i = 0; i < block.size(); ++i) {
        // The bound comes first because the last line of a block has no successor to look at.
        if (i + 1 < block.size() && std::regex_match(block[i], tag) && block[i + 1].starts_with(help)) return true;
        if (block[i].starts_with(flag + " ") && block[i].find(" " + firstWords) != std::string::npos) return true;
    }
    return false;
}

TEST_F(Installed, ManPageCoversEveryCommandAndFlag) {
    RunOptions env = userEnv();
    auto blocks = renderedBlocks(env, prefix() + "/share/man/man1/orvane.1");
    // A missing section gives an empty block, so its flags are reported one by one. The reference
    // stays valid when later lookups add entries, as std::map never moves its nodes.
    const auto& options = blocks["OPTIONS"];
    std::set<std::string> global;
    for (const auto& [flag, help] : described(env, {"--"})) {
        EXPECT_TRUE(listsFlag(options, flag, help)) << flag;
        // --help stays out of the set because its text differs by command ("help for list"), so
        // each command's block must list it.
        if (flag != "--help") global.insert(flag);
    }
    // Walk the tree as the completion sees it: subcommands, then each one's flags.
    std::vector<std::vector<std::string>> pending{{}};
    int commands = 0;
    // A depth-first walk from the root's empty path. Each subcommand found is pushed in its turn,
    // and the walk ends when the remaining paths offer no more candidates.
    while (!pending.empty()) {
        std::vector<std::string> path = pending.back();
        pending.pop_back();
        std::vector<std::string> words = path;
        words.push_back("");
        for (const auto& [name, shortText] : described(env, words)) {
            std::vector<std::string> sub = path;
            sub.push_back(name);
            pending.push_back(sub);
            std::string title = "orvane";
            for (const auto& w : sub) title += " " + w;
            // The " [" after the title keeps similar names apart: "orvane app [" matches neither
            // "orvane apply [" nor "orvane app list [".
            auto it = std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b.first.starts_with(title + " ["); });
            ASSERT_NE(it, blocks.end()) << title;
            ++commands;
            const auto& block = it->second;
            // The short help must stand as a line of its own; renderedBlocks has already trimmed
            // the indentation.
            EXPECT_NE(std::find(block.begin(), block.end(), shortText), block.end()) << title;
            std::vector<std::string> flagWords = sub;
            flagWords.push_back("--");
            for (const auto& [flag, help] : described(env, flagWords)) {
                // These were checked against OPTIONS above and need not be repeated under each
                // command.
                if (global.contains(flag)) continue;
                EXPECT_TRUE(listsFlag(block, flag, help)) << title << " " << flag;
            }
        }
    }
    // A floor under the walk: if completion printed nothing, the loops would check nothing and
    // pass. Raise it as commands are added.
    EXPECT_GE(commands, 17);

    // An entry's tag stands alone on its line, or before its text when it is short.
    auto hasEntry = [&](const std::string& section, const std::string& tag) {
        const auto& block = blocks[section];
        // Two spaces after the tag separate it from its text, so "0" doesn't match a line that
        // merely begins with that digit.
        return std::any_of(block.begin(), block.end(), [&](const std::string& l) { return l == tag || l.starts_with(tag + "  "); });
    };
    for (const char* var : {"ORVANE_BASE_URL", "ORVANE_USERNAME", "ORVANE_PASSWORD", "ZUMIRA_BASE_URL", "ZUMIRA_TOKEN",
                            "ZUMIRA_USERNAME", "ZUMIRA_PASSWORD", "SSL_CERT_FILE", "SSL_CERT_DIR", "HOME"})
        EXPECT_TRUE(hasEntry("ENVIRONMENT", var)) << var;
    EXPECT_TRUE(hasEntry("FILES", "~/.orvane.yaml"));
    EXPECT_TRUE(hasEntry("EXIT STATUS", "0"));
    EXPECT_TRUE(hasEntry("EXIT STATUS", "1"));
    const auto& examples = blocks["EXAMPLES"];
    // Whole trimmed lines are compared, so the YAML's nesting depth isn't checked here.
    for (const char* l : {"kind: orvane-deployment", "infraTemplate:", "- region: EU", "orvane apply -f web.yaml --dry-run"})
        EXPECT_NE(std::find(examples.begin(), examples.end(), std::string(l)), examples.end()) << l;
}

TEST(Package, DebHasComputedDependenciesAndPassesLintian) {
    TempDir out;
    // -B sends the package to the temporary directory, so no older .deb in the build tree can be
    // picked up.
    RunResult pack = runTool({ORVANE_CPACK, "--config", ORVANE_BUILD_DIR "/CPackConfig.cmake", "-B", out.path});
    ASSERT_EQ(pack.status, 0) << describe(pack);
    std::string deb;
    // Found by extension, which keeps the test free of the version and architecture in the file
    // name.
    for (const auto& e : fs::directory_iterator(out.path))
        if (e.path().extension() == ".deb") deb = e.path().string();
    ASSERT_NE(deb, "") << pack.out;

    RunResult depends = runTool({"dpkg-deb", "-f", deb, "Depends"});
    // The "(>= " matters: a version bound on the library, not just its name.
    EXPECT_NE(depends.out.find("libcurl4 (>= "), std::string::npos) << depends.out;
    EXPECT_NE(depends.out.find("libc6 (>= "), std::string::npos) << depends.out;  // read from the binary
    // The C++ library is linked in for start-up's sake, but not in sanitizer builds.
    EXPECT_EQ(depends.out.find("libstdc++6") == std::string::npos, ORVANE_STATIC_CXX == 1) << depends.out;

    RunResult contents = runTool({"dpkg-deb", "-c", deb});
    // The newline ties each path to the end of its listing line, so "./usr/bin/orvane" isn't
    // satisfied by a longer name such as "./usr/bin/orvane-emulator".
    for (const char* f : {"./usr/bin/orvane", "./usr/share/man/man1/orvane.1.gz", "./usr/share/doc/orvane/changelog.gz",
                          "./usr/share/doc/orvane/copyright", "./usr/share/bash-completion/completions/orvane",
                          "./usr/share/zsh/vendor-completions/_orvane", "./usr/share/fish/vendor_completions.d/orvane.fish"})
        EXPECT_NE(contents.out.find(std::string(f) + "\n"), std::string::npos) << f;
    EXPECT_EQ(contents.out.find("orvane-emulator"), std::string::npos);

    // lintian unpacks and inspects the whole package, so it gets a time limit of its own.
    RunOptions slow;
    slow.timeout = std::chrono::seconds(100);
    // Only errors fail the run, warnings don't; a display limit of 0 prints every tag, so a
    // failure shows the full list.
    RunResult lintian = runTool({"lintian", "--fail-on", "error", "--tag-display-limit", "0", deb}, slow);
    EXPECT_EQ(lintian.status, 0) << describe(lintian);
    EXPECT_EQ(lintian.out.find("E: "), std::string::npos) << lintian.out;
}

}  // namespace
}  // namespace orvane::installtest
