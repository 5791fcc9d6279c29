/*
 * Exercises the settings store from text to lookup: decoding each format, refusing broken or
 * oversized texts, reading files within a bound, and the order of flag, variable and file. It also
 * calls tomlInAscii directly, the step that bounds TOML nesting and rewrites the text in ASCII, as
 * well as the path helpers. The tables that go through the store create a new Settings for each
 * case, so no value carries over. The file and environment tests use real system state, a
 * temporary directory and process variables, and remove it at their end.
 */
#include "internal/settings/settings.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "internal/settings/read_file.hpp"
#include "internal/settings/toml_guard.hpp"

namespace orvane::settings {
namespace {

// Keys are found by their lower-case name however the text writes them. An empty dotenv value is
// kept as "", while a null in YAML or JSON leaves the key absent. When JSON repeats a key the
// later one wins, so 1e-400 followed by 0.5 gives "0.5".
TEST(Settings, DecodesEachFormat) {
    struct Case {
        SettingsFormat format;
        std::string text;
        std::optional<std::string> baseURL, username;  // nullopt for base_url: the text must fail
    } cases[] = {
        {SettingsFormat::Yaml, "base_url: http://a\nUserName: u\nnested:\n  k: v\n", "http://a", "u"},
        {SettingsFormat::Yaml, "", std::nullopt, std::nullopt},
        // Aliases read as their nodes, as values and as keys; nulls and lists hold no value.
        {SettingsFormat::Yaml, "s: &s http://s\nbase_url: *s\nm: &m {username: in m}\nn: *m\n*s : k\n", "http://s",
         std::nullopt},
        {SettingsFormat::Yaml, "base_url: ~\nusername: [{username: in a list}]\n", std::nullopt, std::nullopt},
        {SettingsFormat::Yaml, "!!str base_url: !!str 12\nUserName: \"null\"\n", "12", "null"},
        {SettingsFormat::Json, R"({"base_url": "http://a", "username": 7, "x": [1]})", "http://a", "7"},
        {SettingsFormat::Toml, "base_url = \"http://a\"\nusername = \"u\"\n[t]\nk = 1\n", "http://a", "u"},
        {SettingsFormat::Dotenv, "# c\n\nexport BASE_URL=http://a # note\nUSERNAME=\"u \\\"q\\\"\"\n", "http://a", "u \"q\""},
        {SettingsFormat::Dotenv, "USERNAME='a b'\nBASE_URL=\n", "", "a b"},
        {SettingsFormat::Json, R"({"BASE_URL": "a\u00e9\ud83d\ude00", "username": -9223372036854775808})", "a\xc3\xa9\xf0\x9f\x98\x80",
         "-9223372036854775808"},
        {SettingsFormat::Json, R"({"username": 18446744073709551615, "base_url": -0})", "0", "18446744073709551615"},
        {SettingsFormat::Json, R"({"username": 1234567.0, "base_url": 1e-400, "base_url": 0.5})", "0.5", "1.23457e+06"},
        {SettingsFormat::Json, R"({"username": true, "base_url": null, "x": [{"base_url": "in a list"}]})", std::nullopt, "true"},
    };
    for (const auto& c : cases) {
        Settings s;
        // Every text in this table has to decode; an expected nullopt only says that the lookup
        // finds no value.
        ASSERT_TRUE(s.readText(c.text, c.format)) << c.text;
        EXPECT_EQ(s.get("base_url"), c.baseURL) << c.text;
        EXPECT_EQ(s.get("username"), c.username) << c.text;
    }
}

// The number cases sit just past the limits: 18446744073709551616 is one above the largest
// unsigned 64-bit integer, -9223372036854775809 one below the smallest signed one, and 1e400 is
// too large for a double. They stand inside lists to show that values which are never kept are
// checked as well.
TEST(Settings, RefusesBrokenTextAndKeepsNothingOfIt) {
    // clang-format off
    struct Case {
        SettingsFormat format;
        std::string text;
    } cases[] = {
        {SettingsFormat::Yaml, "base_url: [\n"},   {SettingsFormat::Yaml, "just a scalar\n"},
        {SettingsFormat::Yaml, "a: 1\na: 2\n"},    {SettingsFormat::Json, ""},
        {SettingsFormat::Yaml, "m:\n  k: 1\n  k: 2\n"}, {SettingsFormat::Yaml, "~: 1\n"},
        {SettingsFormat::Yaml, "[a]: 1\n"},        {SettingsFormat::Yaml, "- base_url\n"},
        {SettingsFormat::Yaml, "a: *nowhere\n"},   {SettingsFormat::Yaml, "a: 1\nb\n"},
        {SettingsFormat::Json, "[1, 2]"},          {SettingsFormat::Json, R"({"base_url": )"},
        {SettingsFormat::Toml, "base_url = \n"},   {SettingsFormat::Dotenv, "no equals sign\n"},
        {SettingsFormat::Dotenv, "A=\"open\n"},    {SettingsFormat::Dotenv, "=value\n"},
        // The whole JSON document is checked, lists included, before anything is kept.
        {SettingsFormat::Json, R"({"base_url": "x"} {})"},
        {SettingsFormat::Json, R"({"base_url": "x", "n": [18446744073709551616]})"},
        {SettingsFormat::Json, R"({"base_url": "x", "n": [-9223372036854775809]})"},
        {SettingsFormat::Json, R"({"base_url": "x", "n": [1e400]})"},
        {SettingsFormat::Json, R"({"base_url": "x", "n": ["\ud83d"]})"},
        {SettingsFormat::Json, R"({"base_url": "x", "\ude00": 1})"},
        {SettingsFormat::Json, "{\"base_url\": \"x\", \"n\": \"\xff\"}"},
        {SettingsFormat::Json, "{\"base_url\": \"x\"\x01}"},
    };
    // clang-format on
    for (const auto& c : cases) {
        Settings s;
        // Loads a good value first. Several of the broken texts hold a readable base_url "x" ahead
        // of the fault, so the last check would notice both a cleared store and a half-applied
        // read.
        ASSERT_TRUE(s.readText("base_url: kept\n", SettingsFormat::Yaml));
        EXPECT_FALSE(s.readText(c.text, c.format)) << c.text;
        EXPECT_EQ(s.get("base_url"), "kept") << c.text;
    }
}

// Files built to crash or exhaust the decoders count as broken, and quickly.
std::string dotted(int parts) {
    // Starts with one part, so the loop adds parts - 1 more: dotted(3) is "a.a.a".
    std::string k = "a";
    for (int i = 1; i < parts; ++i) k += ".a";
    return k;
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Small inputs that grow or nest far beyond their size. Where a case names an error, the test also
// pins which bound stopped it, since a text refused for another reason would leave that bound
// untested.
TEST(Settings, RefusesHostileTexts) {
    std::string laughs = "l0: &l0 {a: b}\n";  // 9 levels of 10 aliases: 10^9 mappings once expanded
    for (int i = 1; i <= 9; ++i) {
        laughs += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " {";
        // Level i is a mapping whose keys k0 to k9 all alias level i - 1, so each level multiplies
        // the entries by ten while adding only one short line.
        for (int j = 0; j < 10; ++j) laughs += (j ? ", k" : "k") + std::to_string(j) + ": *l" + std::to_string(i - 1);
        laughs += "}\n";
    }
    // The scalar and 15 of its aliases already hold 16 MiB, the limit in kMaxKeptBytes, and the
    // bytes of their keys push the total over it.
    std::string scalars = "s: &s " + std::string(1 << 20, 'x') + "\n";  // each alias copies 1 MiB
    for (int i = 0; i < 40; ++i) scalars += "k" + std::to_string(i) + ": *s\n";
    // 100 is chosen between the two JSON bounds: above kMaxDepth, 64, for objects that are kept,
    // and below the 1024 that holds for nesting of any kind.
    std::string deepJson = std::string(100, '[') + std::string(100, ']');
    std::string deepJsonObject;
    for (int i = 0; i < 100; ++i) deepJsonObject += "{\"a\":";
    deepJsonObject += "1" + std::string(100, '}');
    struct Case {
        const char* name;
        SettingsFormat format;
        std::string text;
        std::string error = "";  // when it matters which bound stops the text
    } cases[] = {
        {"alias to its own mapping", SettingsFormat::Yaml, "&x {k: *x}\n", "settings: nested too deeply"},
        {"alias to an enclosing mapping", SettingsFormat::Yaml, "a: &a\n  b:\n    c: *a\n", "settings: nested too deeply"},
        {"alias inside its own list", SettingsFormat::Yaml, "a: &x [1, {b: *x}]\nbase_url: http://127.0.0.1:3\n",
         "settings: nested too deeply"},
        {"alias deep inside its own node", SettingsFormat::Yaml, "l: [[&x {a: [[{b: *x}]]}]]\n", "settings: nested too deeply"},
        {"alias inside its own key", SettingsFormat::Yaml, "? &k [*k]\n: v\n", ""},
        {"lists nested past the reader's bound", SettingsFormat::Yaml, "a: " + std::string(200, '[') + std::string(200, ']') + "\n"},
        {"billion laughs of mappings", SettingsFormat::Yaml, laughs, "settings: too many entries once aliases are expanded"},
        {"aliases of a long scalar", SettingsFormat::Yaml, scalars, "settings: the values are too large"},
        {"dotted key of 100,000 parts", SettingsFormat::Toml, dotted(100000) + " = 1\n"},
        {"table header of 1,000 parts", SettingsFormat::Toml, "[" + dotted(1000) + "]\n"},
        {"inline tables 200 deep", SettingsFormat::Toml, "a = " + repeat("{b = ", 200) + "1" + repeat("}", 200) + "\n"},
        {"key cut off at the line end", SettingsFormat::Toml, "[\nd = "},
        {"non-ASCII bare key", SettingsFormat::Toml, "\xc3\xa9 = 1\n"},
        {"non-ASCII in a broken text", SettingsFormat::Toml, "km =-\"\"Q\"\"\"\"\"\"\"\"\"Q\"\"\"\"\"\xcb\x80\""},
        {"objects 100 deep", SettingsFormat::Json, deepJsonObject},
    };
    for (const auto& c : cases) {
        Settings s;
        auto st = s.readText(c.text, c.format);
        // Stops the test here because a success would have no error to read below.
        ASSERT_FALSE(st) << c.name;
        if (!c.error.empty()) {
            EXPECT_EQ(st.error().text(), c.error) << c.name;
        }
    }
    Settings s;
    // List nesting does not add to the object depth, so the same 100 levels that are refused as
    // objects pass as lists. insert changes deepJson itself, which is fine only because nothing
    // uses it afterwards.
    EXPECT_TRUE(s.readText(deepJson.insert(0, "{\"a\":") + "}", SettingsFormat::Json)) << "arrays are not walked";
}

// With a bound of 10, a key of 10 parts passes and one of 12 does not. A header of 9 parts and a
// key of 10 pass together because each path is counted on its own, but inline tables add up: two
// keys of 6 parts, one inside the other, go over. Dots in strings, comments and decimal numbers do
// not count.
TEST(Settings, TomlNestingCountsKeysNotTexts) {
    auto keys = dotted;
    struct Case {
        std::string text;
        bool within;
    } cases[] = {
        {keys(10) + " = 1\n", true},
        {keys(12) + " = 1\n", false},
        {"[" + keys(9) + "]\n" + keys(10) + " = 1\n", true},  // each path on its own
        {"x = \"" + keys(50) + "\"\n", true},                 // dots in texts
        {"x = '" + keys(50) + "'\n", true},
        {"x = \"\"\"\n" + keys(50) + "\\\"\"\"\"\n", true},
        {"x =  + keys(50) + \n", true},
        {"# " + keys(50) + "\n", true},
        {"x = [1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.5, 11.5]\n", true},
        {"x = 1.5\ny = 2.5\nz = 3.5\nw = 4.5\nv = 5.5\nu = 6.5\nt = 7.5\ns = 8.5\nr = 9.5\nq = 1.5\np = 1.5\n", true},
        {"x = \"a\\\"" + keys(50) + "\"\n", true},      // an escaped quote does not end the text
        {"x = \"open\n" + keys(12) + " = 1\n", false},  // an unclosed text ends at its line
        {"a = {" + keys(6) + " = {" + keys(6) + " = 1}}\n", false},
        {"a = [[[[[[[[[[[1]]]]]]]]]]]\n", false},
    };
    // Only whether there is a result matters here; the rewritten text is compared in the next
    // test.
    for (const auto& c : cases) EXPECT_EQ(tomlInAscii(c.text, 10).has_value(), c.within) << c.text;
}

// The TOML library's white-space test is undefined for most non-ASCII characters, on any
// path: it only ever gets ASCII, the same text with escapes.
TEST(Settings, TomlReachesTheLibraryInAscii) {
    // clang-format off
    struct Case {
        std::string text;
        std::optional<std::string> want;
    } cases[] = {
        {"x = \"caf\xc3\xa9 \xf0\x9f\x98\x80\"\n", "x = \"caf\\u00E9 \\U0001F600\"\n"},
        {"x = \"\"\"a\\\n  \xc3\xa9\"\"\"\"\n", "x = \"\"\"a\\\n  \\u00E9\"\"\"\"\n"},
        {"x = \"\\\"\xc3\xa9\" # caf\xc3\xa9\n", "x = \"\\\"\\u00E9\" # caf \n"},
        {"x = 'a#b' # \xc3\xa9\n", "x = 'a#b' #  \n"},
        {"x = 'caf\xc3\xa9'\n", std::nullopt},    // a literal string has no escapes
        {"caf\xc3\xa9 = 1\n", std::nullopt},       // only strings and comments may hold them
        {"x = 1 \xc3\xa9\n", std::nullopt},
        {"x = \"\\\xc3\xa9\"\n", std::nullopt},  // no such escape
        {"x = \"\xff\"\n", std::nullopt},         // not UTF-8
        {"km =-\"\"Q\"\"\"\"\"\"\"\"\"Q\"\"\"\"\"\xcb\x80\"", "km =-\"\"Q\"\"\"\"\"\"\"\"\"Q\"\"\"\"\"\\u02C0\""},  // found by fuzzing
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(tomlInAscii(c.text, 64), c.want) << c.text;

    // Goes through the whole decoder as well: the escapes put in on the way must come back as the
    // original UTF-8 bytes.
    Settings s;
    ASSERT_TRUE(s.readText("username = \"caf\xc3\xa9 \xf0\x9f\x98\x80\" # \xc3\xa9\n", SettingsFormat::Toml));
    EXPECT_EQ(s.get("username"), "caf\xc3\xa9 \xf0\x9f\x98\x80");
}

TEST(Settings, ReadsFilesWithinABound) {
    // /dev/zero never ends and reports no useful size, so the bound has to apply to the bytes
    // actually read.
    auto zero = readFileText("/dev/zero", std::size_t{1} << 20);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().text(), "file is larger than 1 MiB");

    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char dir[] = "/tmp/orvane-settings-XXXXXX";
    ASSERT_TRUE(::mkdtemp(dir));
    const std::string fifo = std::string(dir) + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing waits for a reader, so this has to run beside readFileText; on
    // one thread the test would hang.
    std::jthread writer([&] {
        int fd = ::open(fifo.c_str(), O_WRONLY);
        // More than the 64 KiB that a Linux pipe holds by default, so one read cannot return it
        // all and the reader has to go on until the end of the stream.
        std::string text(100000, 'y');
        (void)!::write(fd, text.data(), text.size());
        ::close(fd);
    });
    auto piped = readFileText(fifo, std::size_t{1} << 20);
    ASSERT_TRUE(piped) << piped.error().text();
    EXPECT_EQ(piped->size(), 100000u);
    // Waits for the writer to finish with the pipe before it is removed. If an assertion returns
    // earlier, the jthread destructor joins instead.
    writer.join();
    ::unlink(fifo.c_str());
    ::rmdir(dir);

    auto missing = readFileText("/nonexistent/file", std::size_t{1} << 20);
    ASSERT_FALSE(missing);
    // The bare system reason without the path; Settings::readFile is what adds the path around it.
    EXPECT_EQ(missing.error().text(), "No such file or directory");
}

// Walks one key up through the sources, from the file to the variable to the flag, so each step
// shows the stronger source hiding the weaker one.
TEST(Settings, FlagThenVariableThenFile) {
    std::string value;
    // The flag points at value, which stays empty throughout; binding alone gives it no say until
    // changed is set.
    cmdline::Flag flag{"base-url", 0, "", false, &value, nullptr, {}, false, false};
    Settings s;
    s.setEnvPrefix("ORVANE_TEST");
    s.bindFlag("base_url", &flag);
    ASSERT_TRUE(s.readText("base_url: file\nother: o\n", SettingsFormat::Yaml));
    ::unsetenv("ORVANE_TEST_BASE_URL");
    // The variable is removed just before, in case the test process inherited one; otherwise the
    // file value might not be reached.
    EXPECT_EQ(s.get("base_url"), "file");
    ::setenv("ORVANE_TEST_BASE_URL", "", 1);
    // A variable that is set but empty counts as absent.
    EXPECT_EQ(s.get("base_url"), "file");
    ::setenv("ORVANE_TEST_BASE_URL", "env", 1);
    EXPECT_EQ(s.get("base_url"), "env");
    flag.changed = true;  // given on the command line, even empty
    EXPECT_EQ(s.get("base_url"), "");
    ::setenv("ORVANE_TEST_OTHER", "auto", 1);  // automatic lookup with the prefix
    // "other" has neither a flag nor a bound variable, so the name is built from the prefix and
    // the key in capitals, and it wins over the "o" from the file.
    EXPECT_EQ(s.get("other"), "auto");
    EXPECT_EQ(s.get("missing"), std::nullopt);
    ::unsetenv("ORVANE_TEST_BASE_URL");
    ::unsetenv("ORVANE_TEST_OTHER");
}

TEST(Settings, PathsAndExtensions) {
    EXPECT_EQ(absoluteClean("/a//b/./c/../d/"), "/a/b/d");
    // ".." at the root stays at the root.
    EXPECT_EQ(absoluteClean("/../.."), "/");
    char cwd[4096];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    // When the tests run in "/", the directory is left out, because "/" followed by "/y" would
    // expect a doubled separator.
    EXPECT_EQ(absoluteClean("x/../y"), std::string(cwd == std::string("/") ? "" : cwd) + "/y");

    // clang-format off
    struct Case {
        // Only the last extension of the last path part counts: "a.b.yaml" is YAML and
        // "dir.yaml/file" has no format. ".env" counts as an extension with nothing before it, and
        // "a." has an empty one that matches nothing.
        std::string path;
        std::optional<SettingsFormat> want;
    } cases[] = {
        {"a.yaml", SettingsFormat::Yaml}, {"a.yml", SettingsFormat::Yaml},   {"/x/a.json", SettingsFormat::Json},
        {"a.toml", SettingsFormat::Toml}, {"a.env", SettingsFormat::Dotenv}, {"a.dotenv", SettingsFormat::Dotenv},
        {"a.b.yaml", SettingsFormat::Yaml}, {".env", SettingsFormat::Dotenv}, {"a.ini", std::nullopt},
        {"a.hcl", std::nullopt},          {"a.props", std::nullopt},         {"a.YAML", std::nullopt},
        {"dir.yaml/file", std::nullopt},  {"file", std::nullopt},            {"a.", std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(formatOfPath(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace orvane::settings
