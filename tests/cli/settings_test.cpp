// The settings file: where it is looked for, how it is announced, and that failure is silent.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli/golden.hpp"

namespace orvane::clitest {
namespace {

// The home directory fills up step by step and earlier files stay, so each step also shows which
// name wins: .orvane.yaml over .orvane, then .orvane.json over both.
TEST(Settings, HomeFileIsFoundInOrderAndReadAsYaml) {
    TempDir home;
    // No file: nothing is announced.
    auto r = runOrvane({"help"}, home.path);
    EXPECT_EQ(r.out, kRootHelp);

    home.write(".orvane", "base_url: a\n");
    r = runOrvane({"help"}, home.path);
    EXPECT_EQ(r.out, "Using config file: " + home.path + "/.orvane\n" + kRootHelp);

    home.write(".orvane.yaml", "base_url: a\n");
    home.write(".orvane.ini", "base_url: a\n");  // read as YAML like any found file
    r = runOrvane({"help"}, home.path);
    EXPECT_EQ(r.out, "Using config file: " + home.path + "/.orvane.yaml\n" + kRootHelp);

    std::filesystem::create_directory(home.path + "/.orvane.toml");  // a directory does not count
    home.write(".orvane.json", "username: u\n");                     // YAML text in a .json name
    // An empty --config counts as none, so the home search still runs. The home path is tidied as
    // text before it is announced: sub does not exist, yet the trailing /sub/..// is gone from the
    // output.
    r = runOrvane({"help", "--config", ""}, home.path + "/sub/..//");
    EXPECT_EQ(r.out, "Using config file: " + home.path + "/.orvane.json\n" + kRootHelp);
    EXPECT_EQ(r.status, 0);

    home.write(".orvane.json", "{broken: [\n");  // found first, fails, and nothing else is tried
    r = runOrvane({"help"}, home.path);
    // No announcement, although the valid .orvane.yaml is still in place behind the broken file.
    EXPECT_EQ(r.out, kRootHelp);
}

TEST(Settings, ConfigFlagFormatByExtension) {
    TempDir home, dir;
    // With --config the extension picks the decoder, and its case matters, while the home search
    // reads what it finds as YAML. A list at the top level or a repeated key makes a YAML file
    // broken, but an empty one is accepted. The .ini, .YAML and extensionless files are skipped
    // for their names.
    struct Case {
        std::string name, text;
        bool announced;
    } cases[] = {
        {"s.yaml", "base_url: x\nusername: u\n", true},
        {"s.yml", "", true},
        {"s.json", "{\"base_url\": \"x\", \"n\": {\"k\": 1}}", true},
        {"s.toml", "base_url = \"x\"\n[server]\nport = 1\n", true},
        {"s.env", "# comment\nexport ORVANE_X=1\nBASE_URL=\"x y\"\n", true},
        {"s.dotenv", "USERNAME='u'\n", true},
        {"bad.json", "{\"base_url\": ", false},
        {"bad.yaml", "- a\n- b\n", false},
        {"dup.yaml", "a: 1\na: 2\n", false},
        {"bad.toml", "base_url = \n", false},
        {"bad.env", "just words\n", false},
        {"s.ini", "base_url = x\n", false},
        {"s.properties", "base_url=x\n", false},
        {"s.hcl", "base_url = \"x\"\n", false},
        {"s.YAML", "base_url: x\n", false},
        {"noext", "base_url: x\n", false},
    };
    for (const auto& c : cases) {
        std::string path = dir.write(c.name, c.text);
        auto r = runOrvane({"help", "--config", path}, home.path);
        EXPECT_EQ(r.out, (c.announced ? "Using config file: " + path + "\n" : "") + kRootHelp) << c.name;
        EXPECT_EQ(r.status, 0) << c.name;
    }
    // Missing, a directory; and with --config, HOME is not needed.
    for (const std::string& path : {dir.path + "/missing.yaml", dir.path}) {
        auto r = runOrvane({"help", "--config=" + path}, "");
        EXPECT_EQ(r.out, kRootHelp) << path;
    }
    // The path is announced as given.
    testing::RunOptions opts;
    // runOrvane cannot set a working directory, so this calls run itself. ./s.yaml is the file
    // that the loop above wrote into dir.
    opts.cwd = dir.path;
    opts.env["HOME"] = home.path;
    auto r = testing::run({orvane(), "help", "--config", "./s.yaml"}, opts);
    EXPECT_EQ(r.out, "Using config file: ./s.yaml\n" + kRootHelp);
}

TEST(Settings, AnnouncementComesFirstAndHomeMustBeSet) {
    TempDir home;
    home.write(".orvane.yaml", "password: secret\n");
    auto r = runOrvane({"app", "create", "--base-url", "http://127.0.0.1:1"}, home.path);
    const std::string text = R"(required flag(s) "name", "org", "region" not set)";
    // The settings are read before the required flags are checked, so the announcement precedes
    // the complaint. The complaint appears on both streams, the usage on standard error only.
    EXPECT_EQ(r.out, "Using config file: " + home.path + "/.orvane.yaml\n" + text + "\n");
    EXPECT_EQ(r.err, "Error: " + text + "\n" + kAppCreateUsage + "\n");
    EXPECT_EQ(r.status, 1);

    for (const std::string& empty : {std::string("unset"), std::string("empty")}) {
        std::map<std::string, std::optional<std::string>> env;
        // This entry wins over the empty home argument, so one round has HOME set to an empty
        // string and the other has it unset; both count as not defined.
        if (empty == "empty") env["HOME"] = "";
        auto r2 = runOrvane({"app", "list", "-o", "a", "-r", "b"}, "", env);
        EXPECT_EQ(r2.out, "$HOME is not defined\n") << empty;
        EXPECT_EQ(r2.err, "") << empty;
        EXPECT_EQ(r2.status, 1) << empty;
    }
}

// Files made to crash or exhaust the decoders are broken files: skipped without a word.
TEST(Settings, HostileFilesAreSkipped) {
    TempDir home, dir;
    // A dotted TOML key nests one table per part: 1 + 99999 parts make this one 100000 deep.
    std::string dots = "a";
    for (int i = 0; i < 99999; ++i) dots += ".a";
    // alias.yaml and list.yaml use an alias inside the very node it names, so expanding it would
    // never end. The valid base_url in list.yaml does not rescue the file: it is skipped as a
    // whole.
    const std::string paths[] = {
        dir.write("alias.yaml", "&x {k: *x}\n"),
        dir.write("dots.toml", dots + " = 1\n"),
        dir.write("cut.toml", "[\nd = "),
        dir.write("list.yaml", "a: &x [1, {b: *x}]\nbase_url: http://127.0.0.1:3\n"),
    };
    // Reading this never reaches an end of file, and the .json name keeps it from being skipped
    // for its extension alone.
    std::filesystem::create_symlink("/dev/zero", dir.path + "/zero.json");
    for (const std::string& path : {paths[0], paths[1], paths[2], paths[3], dir.path + "/zero.json"}) {
        auto r = runOrvane({"help", "--config", path}, home.path);
        EXPECT_EQ(r.out, kRootHelp) << path;
        EXPECT_EQ(r.err, "") << path;
        EXPECT_EQ(r.status, 0) << path;
    }
    home.write(".orvane.yaml", "&x {k: *x}\n");
    auto r = runOrvane({"help"}, home.path);
    EXPECT_EQ(r.out, kRootHelp);
    EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace orvane::clitest
