/*
 * Checks the parsers behind the emulator's command line: durations, fault specs and the full
 * argument list. Most tests walk a table whose rows pair an input with the wanted result, and
 * print the input on failure so the bad row can be found. parseArgs gets the environment through a
 * lookup function, so the tests hand it a map or an empty lookup and leave the process environment
 * alone. A failed parse carries an error with its text and a flag telling whether the parser has
 * already printed it.
 */
#include "tools/emulator/options.hpp"

#include <gtest/gtest.h>

#include <map>

#include "internal/support/capture_test_util.hpp"

namespace orvane::emulator {
namespace {

using namespace std::chrono_literals;

// Zero needs no unit, but any other number does: "0" passes and "5" fails. Fractions are read
// exactly, so "1.5s" is 1500ms. Signs, inner spaces, hours and the too long "61m" are refused.
TEST(ParseDuration, AcceptsUnitsAndRejectsTheRest) {
    // clang-format off
    struct Case {
        const char* text;
        // Empty marks text that must be rejected.
        std::optional<Nanos> want;
    } cases[] = {
        {"0", 0ns},      {"5ms", 5ms},        {"1.5s", 1500ms}, {"250us", 250us}, {"250\u00b5s", 250us},
        {"100ns", 100ns}, {"2m", 2min},       {"", {}},         {"5", {}},        {"ms", {}},
        {"5h", {}},      {"-5ms", {}},        {"1.2.3s", {}},   {"61m", {}},      {"5 ms", {}},
    };
    // clang-format on
    for (auto& c : cases) {
        auto got = parseDuration(c.text);
        if (c.want) {
            // The assertion ends the test on a failed parse, so the next line does not read a
            // value that is not there.
            ASSERT_TRUE(got) << c.text << ": " << got.error().text();
            EXPECT_EQ(*got, *c.want) << c.text;
        } else {
            EXPECT_FALSE(got) << c.text;
        }
    }
}

// Fields that a kind does not use must stay zero or empty, so each row checks all of them and not
// only the one it sets.
TEST(ParseFault, ReadsEachKindWithItsCount) {
    struct Case {
        const char* fault;
        Fault::Kind kind;
        int status;
        const char* text;
        Nanos delay;
        // A spec without a trailing number hits once.
        int count;
    } cases[] = {
        {"ShowApp:503:2", Fault::Kind::Status, 503, "", 0ns, 2},
        {"login:401", Fault::Kind::Status, 401, "", 0ns, 1},
        {"CreateApp:reset", Fault::Kind::Reset, 0, "", 0ns, 1},
        {"*:reset:3", Fault::Kind::Reset, 0, "", 0ns, 3},
        {"DeleteAppInst:delay=20ms:4", Fault::Kind::Delay, 0, "", 20ms, 4},
        // The message may hold colons; only a trailing number is the count.
        {"ShowAppInst:message=a: b:c", Fault::Kind::Message, 0, "a: b:c", 0ns, 1},
        {"ShowAppInst:message=boom:2", Fault::Kind::Message, 0, "boom", 0ns, 2},
        {"CreateAppInst:state=CreateError", Fault::Kind::State, 0, "CreateError", 0ns, 1},
        {"CreateAppInst:state=Creating:3", Fault::Kind::State, 0, "Creating", 0ns, 3},
        {"CreateApp:after=502", Fault::Kind::AfterStatus, 502, "", 0ns, 1},
        {"DeleteAppInst:after=reset:2", Fault::Kind::AfterReset, 0, "", 0ns, 2},
        {"*:after=hang", Fault::Kind::AfterHang, 0, "", 0ns, 1},
    };
    for (auto& c : cases) {
        auto f = parseFault(c.fault);
        ASSERT_TRUE(f) << c.fault << ": " << f.error().text();
        EXPECT_EQ(f->kind, c.kind) << c.fault;
        EXPECT_EQ(f->status, c.status) << c.fault;
        EXPECT_EQ(f->text, c.text) << c.fault;
        EXPECT_EQ(f->delay, c.delay) << c.fault;
        EXPECT_EQ(f->count, c.count) << c.fault;
    }
    // OP#N: the Nth call is the first one hit.
    auto nth = parseFault("CreateAppInst#3:400:6");
    ASSERT_TRUE(nth);
    EXPECT_EQ(nth->op, "CreateAppInst");
    // "#3" makes the third call the first one hit, so two calls are skipped; the 6 then counts
    // hits from there on.
    EXPECT_EQ(nth->skip, 2);
    EXPECT_EQ(nth->count, 6);
    EXPECT_EQ(parseFault("ShowApp:503")->skip, 0);
    // These cover an unknown operation, statuses just outside the range (99 and 600), a count or
    // call number of zero, missing values, and kinds that do not fit the operation, such as a
    // state on CreateApp or on "*".
    for (const char* bad : {"ShowApp", "ShowApps:503", "ShowApp:99", "ShowApp:600", "ShowApp:503:0", "ShowApp:nope",
                            "ShowApp:delay=soon", "login:message=x", ":503", "ShowApp#0:503",
                            "ShowApp#:503", "ShowApp#x:503", "Nope#2:503", "CreateApp:state=CreateError",
                            "*:state=Creating", "CreateAppInst:state=", "CreateApp:after=", "CreateApp:after=99",
                            "CreateApp:after=later", "CreateApp:after=502x"}) {
        EXPECT_FALSE(parseFault(bad)) << bad;
    }
}

TEST(ParseArgs, FlagsEnvironmentAndDefaults) {
    std::map<std::string, std::string> env;
    // Holds env by reference, so each later change to the map is what the next parseArgs call
    // sees.
    auto lookup = [&](const std::string& k) -> std::optional<std::string> {
        auto it = env.find(k);
        return it == env.end() ? std::nullopt : std::optional(it->second);
    };

    auto defaults = parseArgs({}, lookup);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->options.host, "127.0.0.1");
    // Port 0 makes Server::bind take any free port.
    EXPECT_EQ(defaults->options.port, 0);
    EXPECT_EQ(defaults->options.username, "demo");
    EXPECT_EQ(defaults->options.password, "demo-password");
    EXPECT_FALSE(defaults->options.noAuth);

    env = {{"ORVANE_EMULATOR_USERNAME", "envuser"}, {"ORVANE_EMULATOR_PASSWORD", "envpass"}};
    auto fromEnv = parseArgs({}, lookup);
    ASSERT_TRUE(fromEnv);
    EXPECT_EQ(fromEnv->options.username, "envuser");
    EXPECT_EQ(fromEnv->options.password, "envpass");

    // The environment still names envuser and envpass here, so reading back "u" and "p" proves
    // that flags win. Both the "--flag value" and the "--flag=value" forms are used.
    auto flagsWin = parseArgs({"--username", "u", "--password=p", "--listen", "0.0.0.0:8080", "--no-auth", "--latency",
                               "5ms", "--latency-jitter=1ms", "--fault", "ShowApp:503:2", "--fault", "login:reset",
                               "--token", "t0k", "--threads", "4", "--quiet", "--ready-after", "2s"},
                              lookup);
    ASSERT_TRUE(flagsWin) << flagsWin.error().text();
    const Options& o = flagsWin->options;
    EXPECT_EQ(o.username, "u");
    EXPECT_EQ(o.password, "p");
    EXPECT_EQ(o.host, "0.0.0.0");
    EXPECT_EQ(o.port, 8080);
    EXPECT_TRUE(o.noAuth);
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.latency, 5ms);
    EXPECT_EQ(o.jitter, 1ms);
    // The size must hold before the second element is read.
    ASSERT_EQ(o.faults.size(), 2u);
    EXPECT_EQ(o.faults[1].op, "login");
    EXPECT_EQ(o.token, "t0k");
    EXPECT_EQ(o.threads, 4);
    EXPECT_EQ(o.readyAfter, 2s);
    EXPECT_EQ(defaults->options.readyAfter, 0ns);

    // Stays empty if the parse fails, so the comparison with true below tells a failed parse and
    // an unset help flag from a real request for help.
    std::optional<bool> asked;
    testing::Captured shown = testing::capture([&] {
        auto help = parseArgs({"--help"}, lookup);
        if (help) asked = help->help;
        return 0;
    });
    EXPECT_EQ(asked, true);
    EXPECT_EQ(shown.out, usageText()) << "the parser shows the help";

    // The rejections below must come from the arguments alone.
    env.clear();
    // clang-format off
    const std::vector<std::vector<std::string>> bad = {
        {"--listen"},          {"--listen", "127.0.0.1"}, {"--listen", "127.0.0.1:70000"}, {"--listen", ":80"},
        {"--latency", "fast"}, {"--fault", "nope:503"},   {"--threads", "0"},              {"--bogus"},
        {"extra"},             {"--no-auth=yes"},         {"--password", ""},              {"--ready-after", "1h1m"},
        {"--fault", "CreateApp:state=Creating"},
    };
    // clang-format on
    for (auto& args : bad) {
        // Capturing keeps the parser's own error output out of the test log.
        testing::captureStderr([&] { EXPECT_FALSE(parseArgs(args, lookup)) << args[0]; });
    }
}

TEST(ParseArgs, EveryFaultFlagCountsInOrderAndTheParserShowsItsOwnErrors) {
    auto none = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    // Another flag stands between the faults to show that repeated flags add up in command-line
    // order, not just when they are neighbours.
    auto r = parseArgs({"--fault", "ShowApp:503", "--fault=CreateAppInst:state=CreateError", "--quiet", "--fault",
                        "CreateApp:after=reset:2"},
                       none);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->options.faults.size(), 3u);
    EXPECT_EQ(r->options.faults[0].kind, Fault::Kind::Status);
    EXPECT_EQ(r->options.faults[1].kind, Fault::Kind::State);
    EXPECT_EQ(r->options.faults[2].kind, Fault::Kind::AfterReset);
    EXPECT_EQ(r->options.faults[2].count, 2);

    // Flags the parser cannot read it reports itself; bad values are the caller's to show.
    struct Case {
        std::vector<std::string> args;
        std::string text;
        bool shown;
    } cases[] = {
        {{"--bogus"}, "unknown flag: --bogus", true},
        {{"--listen"}, "flag needs an argument: --listen", true},
        {{"--threads", "0"}, R"(invalid value "0" for --threads: want a number from 1 to 256)", false},
        {{"extra"}, R"(unknown argument "extra")", false},
    };
    for (auto& c : cases) {
        // The optional is only a place for the lambda to put its result. The parse itself is the
        // inner value, which is why the check below looks at *bad.
        std::optional<std::expected<Command, ArgsError>> bad;
        std::string err = testing::captureStderr([&] { bad = parseArgs(c.args, none); });
        // Compares two truths: a shown error must open stderr with its text and the usage, and an
        // error left to the caller must not.
        EXPECT_EQ(err.starts_with("Error: " + c.text + "\nUsage:\n"), c.shown) << err;
        ASSERT_FALSE(*bad) << c.args[0];
        EXPECT_EQ(bad->error().text(), c.text);
        EXPECT_EQ(bad->error().shown, c.shown) << c.args[0];
    }
    // Pins the help layout: the flag starts its own line after six spaces and is followed by its
    // value type.
    EXPECT_NE(usageText().find("\n      --ready-after string "), std::string::npos) << usageText();
}

// Either flag alone is an error, whichever one it is.
TEST(ParseArgs, TlsTakesTheCertificateAndTheKeyTogether) {
    auto none = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    auto both = parseArgs({"--tls-cert", "c.pem", "--tls-key=k.pem"}, none);
    ASSERT_TRUE(both) << both.error().text();
    EXPECT_EQ(both->options.tlsCert, "c.pem");
    EXPECT_EQ(both->options.tlsKey, "k.pem");
    // The last row fails for a different reason: the flag has no value at all.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--tls-cert", "c.pem"},
                                                 std::vector<std::string>{"--tls-key", "k.pem"},
                                                 std::vector<std::string>{"--tls-cert"}}) {
        auto r = parseArgs(args, none);
        EXPECT_FALSE(r) << args[0];
    }
    EXPECT_EQ(parseArgs({"--tls-key", "k.pem"}, none).error().text(), "--tls-cert and --tls-key go together");
}

}  // namespace
}  // namespace orvane::emulator
