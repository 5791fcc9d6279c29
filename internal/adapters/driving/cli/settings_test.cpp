/*
 * These tests pin down how settings text is decoded, which source wins when several hold a key,
 * and how paths are cleaned and matched to a format. Text goes in through readText and comes back
 * through get, so no settings file is needed on disk. Table rows that decode text each get a fresh
 * Settings, so no value carries over. The precedence test changes the process environment and
 * unsets its variables at the end.
 */
#include "internal/adapters/driving/cli/settings.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace orvane::cli {
namespace {

// Keys match whatever their case, so UserName answers to "username", and the JSON number 7 comes
// back as the text "7".
TEST(Settings, DecodesEachFormat) {
    struct Case {
        SettingsFormat format;
        std::string text;
        std::optional<std::string> baseURL, username;  // nullopt for base_url: the text must fail
    } cases[] = {
        {SettingsFormat::Yaml, "base_url: http://a\nUserName: u\nnested:\n  k: v\n", "http://a", "u"},
        {SettingsFormat::Yaml, "", std::nullopt, std::nullopt},
        {SettingsFormat::Json, R"({"base_url": "http://a", "username": 7, "x": [1]})", "http://a", "7"},
        {SettingsFormat::Toml, "base_url = \"http://a\"\nusername = \"u\"\n[t]\nk = 1\n", "http://a", "u"},
        {SettingsFormat::Dotenv, "# c\n\nexport BASE_URL=http://a # note\nUSERNAME=\"u \\\"q\\\"\"\n", "http://a", "u \"q\""},
        {SettingsFormat::Dotenv, "USERNAME='a b'\nBASE_URL=\n", "", "a b"},
    };
    for (const auto& c : cases) {
        Settings s;
        // Empty YAML must also succeed here: its nullopt values mean absent keys, whereas
        // BASE_URL= yields a present, empty string.
        ASSERT_TRUE(s.readText(c.text, c.format)) << c.text;
        EXPECT_EQ(s.get("base_url"), c.baseURL) << c.text;
        EXPECT_EQ(s.get("username"), c.username) << c.text;
    }
}

TEST(Settings, RefusesBrokenTextAndKeepsNothingOfIt) {
    struct Case {
        SettingsFormat format;
        std::string text;
    } cases[] = {
        {SettingsFormat::Yaml, "base_url: [\n"},   {SettingsFormat::Yaml, "just a scalar\n"},
        {SettingsFormat::Yaml, "a: 1\na: 2\n"},    {SettingsFormat::Json, ""},
        {SettingsFormat::Json, "[1, 2]"},          {SettingsFormat::Json, R"({"base_url": )"},
        {SettingsFormat::Toml, "base_url = \n"},   {SettingsFormat::Dotenv, "no equals sign\n"},
        {SettingsFormat::Dotenv, "A=\"open\n"},    {SettingsFormat::Dotenv, "=value\n"},
    };
    for (const auto& c : cases) {
        Settings s;
        // Seeded first, so that a failed read can be seen to leave earlier values untouched.
        ASSERT_TRUE(s.readText("base_url: kept\n", SettingsFormat::Yaml));
        EXPECT_FALSE(s.readText(c.text, c.format)) << c.text;
        EXPECT_EQ(s.get("base_url"), "kept") << c.text;
    }
}

TEST(Settings, FlagThenVariableThenFile) {
    std::string value;
    cmdline::Flag flag{"base-url", 0, "", false, &value, nullptr, {}, false, false};
    Settings s;
    s.setEnvPrefix("ORVANE_TEST");
    // Only the pointer is stored, so flag must outlive s; declaring it earlier ensures that.
    s.bindFlag("base_url", &flag);
    ASSERT_TRUE(s.readText("base_url: file\nother: o\n", SettingsFormat::Yaml));
    ::unsetenv("ORVANE_TEST_BASE_URL");
    EXPECT_EQ(s.get("base_url"), "file");
    ::setenv("ORVANE_TEST_BASE_URL", "", 1);
    // An empty variable counts as unset and falls through to the file.
    EXPECT_EQ(s.get("base_url"), "file");
    ::setenv("ORVANE_TEST_BASE_URL", "env", 1);
    EXPECT_EQ(s.get("base_url"), "env");
    flag.changed = true;  // given on the command line, even empty
    // The flag's value is still empty, yet it beats "env", because changed decides and not the
    // content.
    EXPECT_EQ(s.get("base_url"), "");
    ::setenv("ORVANE_TEST_OTHER", "auto", 1);  // automatic lookup with the prefix
    EXPECT_EQ(s.get("other"), "auto");
    EXPECT_EQ(s.get("missing"), std::nullopt);
    ::unsetenv("ORVANE_TEST_BASE_URL");
    ::unsetenv("ORVANE_TEST_OTHER");
}

TEST(Settings, PathsAndExtensions) {
    EXPECT_EQ(absoluteClean("/a//b/./c/../d/"), "/a/b/d");
    EXPECT_EQ(absoluteClean("/../.."), "/");
    char cwd[4096];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    // In the root directory the prefix must be empty, or the expected path would be "//y".
    EXPECT_EQ(absoluteClean("x/../y"), std::string(cwd == std::string("/") ? "" : cwd) + "/y");

    struct Case {
        std::string path;
        std::optional<SettingsFormat> want;
    } cases[] = {
        {"a.yaml", SettingsFormat::Yaml}, {"a.yml", SettingsFormat::Yaml},   {"/x/a.json", SettingsFormat::Json},
        {"a.toml", SettingsFormat::Toml}, {"a.env", SettingsFormat::Dotenv}, {"a.dotenv", SettingsFormat::Dotenv},
        {"a.b.yaml", SettingsFormat::Yaml}, {".env", SettingsFormat::Dotenv}, {"a.ini", std::nullopt},
        {"a.hcl", std::nullopt},          {"a.props", std::nullopt},         {"a.YAML", std::nullopt},
        {"dir.yaml/file", std::nullopt},  {"file", std::nullopt},            {"a.", std::nullopt},
    };
    // Only the last component's final extension counts, case-sensitively: "a.b.yaml" matches,
    // "dir.yaml/file" does not.
    for (const auto& c : cases) EXPECT_EQ(formatOfPath(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace orvane::cli
