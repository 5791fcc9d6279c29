#include "tools/emulator/options.hpp"

#include <charconv>

#include <fmt/format.h>

namespace orvane::emulator {
namespace {

support::Result<int> parseInt(std::string_view text, int min, int max, std::string_view flag) {
    int n = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || p != text.data() + text.size() || n < min || n > max)
        return support::fail(fmt::format("invalid value {:?} for {}: want a number from {} to {}", text, flag, min, max));
    return n;
}

support::Status parseListen(std::string_view text, Options& o) {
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

}  // namespace

support::Result<Command> parseArgs(const std::vector<std::string>& args, const EnvLookup& env) {
    Command cmd;
    Options& o = cmd.options;
    if (auto u = env("ORVANE_EMULATOR_USERNAME"); u && !u->empty()) o.username = *u;
    if (auto p = env("ORVANE_EMULATOR_PASSWORD"); p && !p->empty()) o.password = *p;

    for (size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::optional<std::string> inlineValue;
        if (auto eq = flag.find('='); flag.starts_with("--") && eq != std::string::npos) {
            inlineValue = flag.substr(eq + 1);
            flag.resize(eq);
        }
        auto boolFlag = [&](bool& target) -> support::Status {
            if (inlineValue) return support::fail(fmt::format("flag {} takes no value", flag));
            target = true;
            return {};
        };
        auto value = [&]() -> support::Result<std::string> {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= args.size()) return support::fail(fmt::format("flag {} needs a value", flag));
            return args[++i];
        };

        support::Status st;
        if (flag == "-h" || flag == "--help") {
            st = boolFlag(cmd.help);
        } else if (flag == "--no-auth") {
            st = boolFlag(o.noAuth);
        } else if (flag == "--quiet") {
            st = boolFlag(o.quiet);
        } else if (flag == "--listen" || flag == "--username" || flag == "--password" || flag == "--token" ||
                   flag == "--latency" || flag == "--latency-jitter" || flag == "--ready-after" || flag == "--fault" || flag == "--threads" || flag == "--tls-cert" || flag == "--tls-key") {
            auto v = value();
            if (!v) return support::fail(v.error());
            if (flag == "--listen") {
                st = parseListen(*v, o);
            } else if (flag == "--username") {
                o.username = *v;
            } else if (flag == "--password") {
                o.password = *v;
            } else if (flag == "--token") {
                o.token = *v;
            } else if (flag == "--tls-cert" || flag == "--tls-key") {
                (flag == "--tls-cert" ? o.tlsCert : o.tlsKey) = *v;
            } else if (flag == "--latency" || flag == "--latency-jitter" || flag == "--ready-after") {
                auto d = parseDuration(*v);
                if (!d) return support::fail(support::wrap(fmt::format("invalid value for {}", flag), d.error()));
                (flag == "--latency" ? o.latency : flag == "--ready-after" ? o.readyAfter : o.jitter) = *d;
            } else if (flag == "--fault") {
                auto f = parseFault(*v);
                if (!f) return support::fail(f.error());
                o.faults.push_back(std::move(*f));
            } else {
                auto n = parseInt(*v, 1, 256, "--threads");
                if (!n) return support::fail(n.error());
                o.threads = *n;
            }
        } else {
            return support::fail(fmt::format("unknown argument {:?}", args[i]));
        }
        if (!st) return support::fail(st.error());
    }
    if (o.tlsCert.empty() != o.tlsKey.empty()) return support::fail("--tls-cert and --tls-key go together");
    if (o.username.empty() || o.password.empty()) return support::fail("the user name and the password must not be empty");
    return cmd;
}

std::string usageText() {
    return fmt::format(
        R"(orvane-emulator: an in-memory edge-cloud platform for demos, tests and benchmarks.

Usage: orvane-emulator [flags]

Prints the bound address (http[s]://HOST:PORT) as its first line of standard output, logs one
line per request on standard error, and stops cleanly on SIGINT or SIGTERM.

Flags:
  --listen HOST:PORT     address to bind (default 127.0.0.1:0, any free port)
  --tls-cert FILE        serve HTTPS with this PEM certificate (or chain)
  --tls-key FILE         the PEM private key of --tls-cert
  --username NAME        login user name (env ORVANE_EMULATOR_USERNAME, default {})
  --password TEXT        login password (env ORVANE_EMULATOR_PASSWORD, default {})
  --token TEXT           also accept this bearer token without a login
  --no-auth              accept every call, with or without a token
  --latency D            wait D before serving each platform call (e.g. 5ms)
  --latency-jitter D     plus a random wait of up to D
  --ready-after D        a new instance reports state Creating for D, then Ready (default 0)
  --fault OP[#M]:KIND[:N]
                         fail N calls (default 1) of OP from its Mth call on (default:
                         the next one); repeatable
                         OP: login, CreateApp, ShowApp, DeleteApp, CreateAppInst,
                             ShowAppInst, DeleteAppInst, or * for any controller call
                         KIND: a status (503), reset (close the connection unanswered),
                               delay=D (serve late), message=TEXT (add a message entry),
                               state=STATE (CreateAppInst: the instance reports STATE for
                               ever, e.g. CreateError; Creating: never ready),
                               after=STATUS|reset|hang (perform the call, then answer
                               STATUS, close the connection, or never answer)
  --threads N            request worker threads (default 16)
  --quiet                no log line per request
  -h, --help             show this help

Control endpoints (no token needed):
  POST /_control/faults    {{"op":"ShowApp","status":503,"count":2}} (or "reset":true,
                           "message":"...", "delay":"2s", "state":"CreateError",
                           "after":502|"reset"|"hang"; "body" with a status; "skip":M lets
                           M calls through first; "match":"TEXT" counts only calls whose body
                           holds TEXT); an array adds several
  POST /_control/latency   {{"latency":"5ms","jitter":"1ms"}}
  POST /_control/readiness {{"readyAfter":"2s"}}: for the instances created from now on
  POST /_control/reset     forget records, faults and logged requests; restore the latency
                           and the readiness; restart the in-flight maximum and the
                           connection count
  GET  /_control/requests  the platform calls received, oldest first
  GET  /_control/inflight  {{"current":N,"max":M}}: platform calls being served, the most at once
  GET  /_control/records   every record held: [{{"kind":"app"|"appinst","region":..,"record":{{..}}}}]
  GET  /_control/availability
                           per region, cloudlet and app (any version), the Ready instances now
                           and the fewest since one first was: [{{"region":..,"cloudlet":{{..}},
                           "app":{{"organization":..,"name":..}},"ready":K,"minReady":M}}]
  GET  /_control/connections
                           {{"opened":N,"open":K}}: connections accepted, and open now
)",
        kDefaultUsername, kDefaultPassword);
}

}  // namespace orvane::emulator
