/*
 * Turns the arguments and two environment variables into checked Options. declare ties each flag
 * to a field of Words, the parser fills these in, and its action calls apply, which checks the
 * texts and writes Options. Values come in layers: the defaults in Options, then the environment,
 * then the flags given. parseArgs marks each error with whether the parser has shown it, and
 * usageText builds the same command only to get its help text.
 */
#include "tools/emulator/options.hpp"

#include <charconv>

#include <fmt/format.h>

#include "internal/cmdline/command.hpp"

namespace orvane::emulator {
namespace {

// Used by both parseArgs and usageText. The fault syntax it describes is checked by parseFault, so
// a new operation or kind needs a line here too. In the --fault form M is the call number and N
// the number of failing calls: ShowApp#3:503:2 hits the third and fourth.
constexpr const char* kIntro = R"(orvane-emulator: an in-memory edge-cloud platform for demos, tests and benchmarks.

Prints the bound address (http[s]://HOST:PORT) as its first line of standard output, logs one
line per request on standard error, and stops cleanly on SIGINT or SIGTERM.

Faults (--fault OP[#M]:KIND[:N], repeatable): fail N calls (default 1) of OP from its Mth call
on (default: the next one).
  OP: login, CreateApp, ShowApp, DeleteApp, CreateAppInst, ShowAppInst, DeleteAppInst,
      or * for any controller call
  KIND: a status (503), reset (close the connection unanswered), delay=D (serve late),
        message=TEXT (add a message entry), state=STATE (CreateAppInst: the instance
        reports STATE for ever, e.g. CreateError; Creating: never ready),
        after=STATUS|reset|hang (perform the call, then answer STATUS, close the
        connection, or never answer)

Control endpoints (no token needed):
  POST /_control/faults    {"op":"ShowApp","status":503,"count":2} (or "reset":true,
                           "message":"...", "delay":"2s", "state":"CreateError",
                           "after":502|"reset"|"hang"; "body" with a status; "skip":M lets
                           M calls through first; "match":"TEXT" counts only calls whose body
                           holds TEXT); an array adds several
  POST /_control/latency   {"latency":"5ms","jitter":"1ms"}
  POST /_control/readiness {"readyAfter":"2s"}: for the instances created from now on
  POST /_control/reset     forget records, faults and logged requests; restore the latency
                           and the readiness; restart the in-flight maximum and the
                           connection count
  GET  /_control/requests  the platform calls received, oldest first
  GET  /_control/inflight  {"current":N,"max":M}: platform calls being served, the most at once
  GET  /_control/records   every record held: [{"kind":"app"|"appinst","region":..,"record":{..}}]
  GET  /_control/availability
                           per region, cloudlet and app (any version), the Ready instances now
                           and the fewest since one first was: [{"region":..,"cloudlet":{..},
                           "app":{"organization":..,"name":..},"ready":K,"minReady":M}]
  GET  /_control/connections
                           {"opened":N,"open":K}: connections accepted, and open now)";

// Both bounds are allowed values. For --listen, "80a" fails at the end check, "70000" at the upper
// bound, and text without a number or too big for int at ec.
support::Result<int> parseInt(std::string_view text, int min, int max, std::string_view flag) {
    int n = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || p != text.data() + text.size() || n < min || n > max)
        return support::fail(fmt::format("invalid value {:?} for {}: want a number from {} to {}", text, flag, min, max));
    return n;
}

support::Status parseListen(std::string_view text, Options& o) {
    // The last colon is the split, so an IPv6 host keeps its own: "[::1]:8080" gives port 8080
    // and, with the brackets taken off below, host "::1".
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return support::fail(fmt::format("invalid value {:?} for --listen: want HOST:PORT", text));
    auto port = parseInt(text.substr(colon + 1), 0, 65535, "--listen");
    if (!port) return support::fail(port.error());
    o.host = std::string(text.substr(0, colon));
    if (o.host.size() > 2 && o.host.front() == '[' && o.host.back() == ']') o.host = o.host.substr(1, o.host.size() - 2);
    o.port = *port;
    return {};
}

// Adds the flag's name to the error, since parseDuration knows only the text. target is left alone
// on failure.
support::Status parseDurationFlag(std::string_view flag, const std::string& text, Nanos& target) {
    auto d = parseDuration(text);
    if (!d) return support::fail(support::wrap(fmt::format("invalid value for {}", flag), d.error()));
    target = *d;
    return {};
}

// The flags as the parser leaves them: text, to be checked and turned into Options.
struct Words {
    std::string listen, username, password, token, latency, jitter, readyAfter, threads, tlsCert, tlsKey;
    std::vector<std::string> faults;
    bool noAuth = false, quiet = false;
};

// The flags are given pointers into w, so w must live as long as root is used. The defaultText
// values repeat the defaults in Options; apply skips such a flag when it was not given, so a
// default has to be changed in both places.
void declare(cmdline::Command& root, Words& w) {
    root.textFlag("listen", 0, &w.listen, "address to bind, HOST:PORT (port 0: any free one)").defaultText =
        "127.0.0.1:0";
    root.textFlag("tls-cert", 0, &w.tlsCert, "serve HTTPS with this PEM certificate (or chain) file");
    root.textFlag("tls-key", 0, &w.tlsKey, "the PEM private key file of --tls-cert");
    root.textFlag("username", 0, &w.username, "login user name, or env ORVANE_EMULATOR_USERNAME").defaultText =
        kDefaultUsername;
    root.textFlag("password", 0, &w.password, "login password, or env ORVANE_EMULATOR_PASSWORD").defaultText =
        kDefaultPassword;
    root.textFlag("token", 0, &w.token, "also accept this bearer token without a login");
    root.boolFlag("no-auth", 0, &w.noAuth, "accept every call, with or without a token");
    root.textFlag("latency", 0, &w.latency, "wait this long before serving each platform call (e.g. 5ms)");
    root.textFlag("latency-jitter", 0, &w.jitter, "plus a random wait of up to this long");
    root.textFlag("ready-after", 0, &w.readyAfter, "new instances report Creating this long, then Ready")
        .defaultText = "0";
    root.listFlag("fault", 0, &w.faults, "fail calls as OP[#M]:KIND[:N] (see Faults above); repeatable");
    root.textFlag("threads", 0, &w.threads, "request worker threads").defaultText = "16";
    root.boolFlag("quiet", 0, &w.quiet, "no log line per request");
}

support::Status apply(const Words& w, cmdline::Command& root, Options& o) {
    // The result of flag is used unchecked, so name must be one that declare sets up, without the
    // dashes.
    auto given = [&](std::string_view name) { return root.flag(name)->changed; };
    if (given("listen"))
        if (auto ok = parseListen(w.listen, o); !ok) return ok;
    // Taken only when given, since o may already hold a value from the environment.
    if (given("username")) o.username = w.username;
    if (given("password")) o.password = w.password;
    // These five are copied whether given or not: nothing has set them earlier, and Words starts
    // with the same empty or false values as Options.
    o.token = w.token;
    o.tlsCert = w.tlsCert;
    o.tlsKey = w.tlsKey;
    o.noAuth = w.noAuth;
    o.quiet = w.quiet;
    // Each row ties the dashed name, used in errors, to its text and target; substr(2) drops the
    // dashes, so "--ready-after" is looked up as "ready-after".
    for (auto [name, text, target] : {std::tuple{"--latency", &w.latency, &o.latency},
                                      {"--latency-jitter", &w.jitter, &o.jitter},
                                      {"--ready-after", &w.readyAfter, &o.readyAfter}})
        if (given(std::string_view(name).substr(2)))
            if (auto ok = parseDurationFlag(name, *text, *target); !ok) return ok;
    for (auto& text : w.faults) {
        auto f = parseFault(text);
        if (!f) return support::fail(f.error());
        o.faults.push_back(std::move(*f));
    }
    if (given("threads")) {
        auto n = parseInt(w.threads, 1, 256, "--threads");
        if (!n) return support::fail(n.error());
        o.threads = *n;
    }
    // True when exactly one is empty; a flag given as "" counts as absent.
    if (o.tlsCert.empty() != o.tlsKey.empty()) return support::fail("--tls-cert and --tls-key go together");
    // parseArgs ignores empty environment values, so this catches flags given as empty text.
    if (o.username.empty() || o.password.empty()) return support::fail("the user name and the password must not be empty");
    return {};
}

}  // namespace

std::expected<Command, ArgsError> parseArgs(const std::vector<std::string>& args, const EnvLookup& env) {
    Command cmd;
    Options& o = cmd.options;
    // Set before parsing, so that a flag can overwrite it. An empty variable counts as unset and
    // keeps the default.
    if (auto u = env("ORVANE_EMULATOR_USERNAME"); u && !u->empty()) o.username = *u;
    if (auto p = env("ORVANE_EMULATOR_PASSWORD"); p && !p->empty()) o.password = *p;

    cmdline::Command root("orvane-emulator", "", kIntro);
    Words words;
    declare(root, words);
    // The action runs once the parser has read every flag; help and its own errors it shows itself.
    std::optional<support::Error> invalid;
    bool ran = false;
    // Writes into cmd.options through o, and leaves a bad value's error in invalid for the code
    // after execute to return.
    root.action = [&](cmdline::Command& self, const std::vector<std::string>& rest) {
        ran = true;
        if (!rest.empty()) invalid = support::Error::make(fmt::format("unknown argument {:?}", rest.front()));
        else if (auto ok = apply(words, self, o); !ok) invalid = ok.error();
        return invalid ? 2 : 0;
    };
    cmdline::Outcome out = cmdline::execute(root, args, {});
    // true marks an error the parser has shown itself, so main does not print it again; false
    // below leaves the printing to the caller.
    if (out.error) return std::unexpected(ArgsError{support::Error::make(*out.error), true});
    if (invalid) return std::unexpected(ArgsError{*invalid, false});
    // No error and no action run means the parser stopped to show the help.
    cmd.help = !ran;
    return cmd;
}

std::string usageText() {
    cmdline::Command root("orvane-emulator", "", kIntro);
    Words words;
    declare(root, words);
    root.action = [](cmdline::Command&, const std::vector<std::string>&) { return 0; };
    return root.helpText();
}

}  // namespace orvane::emulator
