#pragma once
// orvane apply end to end: deployment files written for a test, the command run against the
// emulator with a clean environment, its output masked where it varies (clock, port, measured
// durations) and compared whole, and the records the emulator holds afterwards.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/emulator.hpp"
#include "tests/support/orvane_run.hpp"
#include "tests/support/process.hpp"
#include "tools/emulator/json.hpp"

namespace orvane::e2e {

using testing::Env;
using testing::TempDir;
using Lines = std::vector<std::string>;

inline const std::string kToken = "t0k-apply";
inline const std::string kDefaultImage = "https://registry-1.docker.io/library/nginx:latest";
inline const std::string kManifest = "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\n";
inline const std::string kInstance = "web-1.0.0-instance";
// A manifest other than kManifest, for an app on the platform that the file changes.
inline const std::string kOldManifest = "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web-old\n";

struct Target {
    std::string cloudlet;
    std::string flavor = "small";
    std::string region = "EU";
    std::string cloudletOrg = "op";
};

// One outbound rule as the file and the platform hold it.
struct Rule {
    std::string protocol;
    int min = 0, max = 0;
    std::string cidr;
};

// The deployment file acme/web 1.0.0, a Kubernetes app with kManifest unless docker is set.
struct Deployment {
    std::vector<Target> targets;
    std::vector<Rule> rules;  // none: no network section
    std::string strategy;     // empty: none in the file
    bool docker = false;
    std::string image = "registry.local/acme/web:1.0.0";

    std::string yaml() const {
        std::string y = "kind: orvane-deployment\nmetadata:\n  name: web\n  appVersion: \"1.0.0\"\n  organization: acme\nspec:\n";
        if (docker) y += "  dockerApp:\n    image: " + image + "\n";
        else y += "  k8sApp:\n    manifestFile: web.yaml\n";
        y += "  infraTemplate:\n";
        for (const auto& t : targets)
            y += "    - region: " + t.region + "\n      cloudletOrg: " + t.cloudletOrg + "\n      cloudletName: " + t.cloudlet +
                 "\n      flavorName: " + t.flavor + "\n";
        if (!rules.empty()) {
            y += "  network:\n    outboundConnections:\n";
            for (const auto& r : rules)
                y += "      - protocol: " + r.protocol + "\n        portRangeMin: " + std::to_string(r.min) +
                     "\n        portRangeMax: " + std::to_string(r.max) + "\n        remoteCIDR: " + r.cidr + "\n";
        }
        if (!strategy.empty()) y += "  deploymentStrategy: " + strategy + "\n";
        return y;
    }
};

inline Deployment deploymentOn(std::vector<Target> targets) {
    Deployment d;
    d.targets = std::move(targets);
    return d;
}

// Targets site-1 .. site-n on operator op, flavor small, region EU.
inline std::vector<Target> sites(int n) {
    std::vector<Target> out;
    for (int i = 1; i <= n; ++i) out.push_back({"site-" + std::to_string(i)});
    return out;
}

inline std::string rulesJson(const std::vector<Rule>& rules) {
    std::string out = "[";
    for (const auto& r : rules) {
        if (out.size() > 1) out += ",";
        out += "{\"port_range_max\":" + std::to_string(r.max) + ",\"port_range_min\":" + std::to_string(r.min) +
               ",\"protocol\":\"" + r.protocol + "\",\"remote_cidr\":\"" + r.cidr + "\"}";
    }
    return out + "]";
}

// JSON text of a string, as the client writes it.
inline std::string quoted(const std::string& s) {
    return emulator::writeJson(emulator::Json{s});
}

// The platform's wire bodies that the apply run sends.
inline const std::string kWebKey = R"({"organization":"acme","name":"web","version":"1.0.0"})";

inline std::string showAppBody(const std::string& region = "EU") {
    return R"({"app":{"key":)" + kWebKey + R"(,"defaultFlavor":{"name":""},"required_outbound_connections":null},"region":")" +
           region + "\"}";
}

inline std::string instKey(const Target& t) {
    return R"({"organization":"acme","name":")" + kInstance + R"(","cloudlet_key":{"organization":")" + t.cloudletOrg +
           R"(","name":")" + t.cloudlet + "\"}}";
}

inline std::string showInstBody(const Target& t) {
    return R"({"appinst":{"key":)" + instKey(t) + R"(,"app_key":{"organization":""},"flavor":{"name":""}},"region":")" +
           t.region + "\"}";
}

inline std::string deleteInstBody(const Target& t) { return showInstBody(t); }

inline std::string createInstBody(const Target& t) {
    return R"({"region":")" + t.region + R"(","appinst":{"key":)" + instKey(t) + R"(,"app_key":)" + kWebKey +
           R"(,"flavor":{"name":")" + t.flavor + "\"}}}";
}

// The app as the run creates it from a Deployment.
inline std::string createAppRecord(const Deployment& d, const std::string& manifest = kManifest) {
    std::string r = R"({"key":)" + kWebKey + R"(,"deployment":")" + (d.docker ? "docker" : "kubernetes") +
                    R"(","image_path":)" + quoted(d.docker ? d.image : kDefaultImage) +
                    R"(,"allow_serverless":true,"defaultFlavor":{"name":")" + d.targets.at(0).flavor +
                    R"("},"serverless_config":{},"deployment_generator":"kubernetes-basic")";
    if (!manifest.empty()) r += R"(,"deployment_manifest":)" + quoted(manifest);
    return r + R"(,"required_outbound_connections":)" + rulesJson(d.rules) + "}";
}

inline std::string createAppBody(const Deployment& d, const std::string& manifest = kManifest) {
    return R"({"region":")" + d.targets.at(0).region + R"(","app":)" + createAppRecord(d, manifest) + "}";
}

inline std::string deleteAppBody(const std::string& region = "EU") { return showAppBody(region); }

inline Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The lines one logged platform call writes on standard error (the time masked as <T>).
inline Lines call(const std::string& op, const std::string& body, int status = 200) {
    std::string url = "<URL>/api/v1/auth/ctrl/" + op;
    return {"<T> HTTP POST " + url, "<T> BODY " + body, "<T> [DEBUG] POST " + url,
            "<T> HTTP POST " + url + " -> " + std::to_string(status)};
}

inline Lines logged(const Lines& texts) {
    Lines out;
    for (const auto& t : texts) out.push_back("<T> " + t);
    return out;
}

// Expected standard error: blocks of lines, each in a fixed order or, where parallel actions
// write, in any order.
struct Block {
    bool anyOrder = false;
    Lines lines;
};

struct Expected {
    std::vector<Block> blocks;
    Expected& then(const Lines& lines) {
        if (blocks.empty() || blocks.back().anyOrder) blocks.push_back({false, {}});
        blocks.back().lines.insert(blocks.back().lines.end(), lines.begin(), lines.end());
        return *this;
    }
    Expected& log(const Lines& texts) { return then(logged(texts)); }
    Expected& call(const std::string& op, const std::string& body, int status = 200) {
        return then(e2e::call(op, body, status));
    }
    // Lines written by actions that run at the same time.
    Expected& parallel(const Lines& lines) {
        blocks.push_back({true, lines});
        return *this;
    }
};

inline Lines splitLines(const std::string& text) {
    Lines out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            out.push_back(text.substr(start) + "<no line feed>");
            break;
        }
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

inline std::string joinLines(const Lines& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Both texts with the lines of each any-order block sorted, the actual lines cut into blocks of
// the expected sizes, so that a whole comparison shows every difference.
inline void expectLines(const std::string& actual, const Expected& want) {
    Lines got = splitLines(actual);
    Lines wantAll, gotAll;
    size_t at = 0;
    for (const auto& b : want.blocks) {
        Lines w = b.lines;
        Lines g(got.begin() + static_cast<std::ptrdiff_t>(std::min(at, got.size())),
                got.begin() + static_cast<std::ptrdiff_t>(std::min(at + b.lines.size(), got.size())));
        at += b.lines.size();
        if (b.anyOrder) {
            std::sort(w.begin(), w.end());
            std::sort(g.begin(), g.end());
        }
        wantAll.insert(wantAll.end(), w.begin(), w.end());
        gotAll.insert(gotAll.end(), g.begin(), g.end());
    }
    if (at < got.size()) gotAll.insert(gotAll.end(), got.begin() + static_cast<std::ptrdiff_t>(at), got.end());
    EXPECT_EQ(joinLines(gotAll), joinLines(wantAll));
}

// The clock, the emulator's address and measured durations, masked.
inline std::string mask(std::string text, const std::string& baseURL) {
    static const std::regex stamp(R"((^|\n)\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
    static const std::regex created(R"(\(created: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ,)");
    static const std::regex took(R"(successfully in [0-9.]+(ns|µs|ms|s|m[0-9.]+s))");
    text = std::regex_replace(text, stamp, "$1<T> ");
    text = std::regex_replace(text, created, "(created: <C>,");
    text = std::regex_replace(text, took, "successfully in <D>");
    for (size_t p; (p = text.find(baseURL)) != std::string::npos;) text.replace(p, baseURL.size(), "<URL>");
    return text;
}

// One directory with a deployment file and its manifest, and the emulator the run talks to.
class ApplyTest : public ::testing::Test {
public:
    void SetUp() override { startEmulator({}); }

    void startEmulator(std::vector<std::string> extraArgs) {
        testing::EmulatorOptions o;
        o.extraArgs = {"--token", kToken, "--quiet"};
        o.extraArgs.insert(o.extraArgs.end(), extraArgs.begin(), extraArgs.end());
        emu.reset();
        emu = std::make_unique<testing::Emulator>(o);
    }

    std::string writeDeployment(const Deployment& d, const std::string& manifest = kManifest) {
        dir.write("web.yaml", manifest);
        return dir.write("deploy.yaml", d.yaml());
    }

    Env tokenEnv() const { return {{"ZUMIRA_BASE_URL", emu->baseURL()}, {"ZUMIRA_TOKEN", kToken}}; }

    struct Ran {
        std::string out, err;
        int status = -1;
    };

    // orvane with words, in dir, with only these variables (plus HOME and TZ=UTC).
    Ran orvane(const std::vector<std::string>& words, Env env, std::string stdinText = {},
               std::function<void(pid_t)> whileRunning = {}, std::chrono::milliseconds timeout = std::chrono::seconds(100)) {
        testing::RunOptions opts = testing::cleanOptions(dir.path, std::move(env));
        opts.env.try_emplace("TZ", "UTC");
        opts.stdinText = std::move(stdinText);
        opts.cwd = dir.path;
        opts.timeout = timeout;
        opts.whileRunning = std::move(whileRunning);
        auto r = testing::run(testing::argvOf(words), opts);
        EXPECT_FALSE(r.timedOut);
        return {mask(r.out, emu->baseURL()), mask(r.err, emu->baseURL()), r.status};
    }

    Ran apply(const std::vector<std::string>& flags, std::string stdinText = {}, std::function<void(pid_t)> whileRunning = {}) {
        std::vector<std::string> words{"apply", "-f", "deploy.yaml"};
        words.insert(words.end(), flags.begin(), flags.end());
        return orvane(words, tokenEnv(), std::move(stdinText), std::move(whileRunning));
    }

    // Records laid out before a run, as the platform would hold them.
    void seedApp(const Deployment& d, const std::string& manifest = kManifest, const std::string& deployment = "") {
        std::string body = createAppBody(d, manifest);
        if (!deployment.empty()) {
            std::string from = R"("deployment":")" + std::string(d.docker ? "docker" : "kubernetes") + "\"";
            body.replace(body.find(from), from.size(), R"("deployment":")" + deployment + "\"");
        }
        ASSERT_EQ(emu->platformCall("CreateApp", body, kToken), 200);
    }
    void seedInstance(const Target& t) { ASSERT_EQ(emu->platformCall("CreateAppInst", createInstBody(t), kToken), 200); }

    // What the emulator holds: "app EU acme/web 1.0.0" and "appinst EU web-1.0.0-instance op/site-1 small".
    Lines records() {
        auto list = emulator::parseJson(emu->records());
        if (!list) throw std::runtime_error("unreadable records: " + list.error().text());
        Lines out;
        for (const auto& item : std::get<emulator::Json::Array>(list->v)) {
            const auto& rec = *item.find("record");
            const auto& key = *rec.find("key");
            if (item.find("kind")->string() == "app") {
                out.push_back("app " + item.find("region")->string() + " " + key.find("organization")->string() + "/" +
                              key.find("name")->string() + " " + key.find("version")->string());
            } else {
                const auto& cl = *key.find("cloudlet_key");
                out.push_back("appinst " + item.find("region")->string() + " " + key.find("name")->string() + " " +
                              cl.find("organization")->string() + "/" + cl.find("name")->string() + " " +
                              rec.find("flavor")->find("name")->string());
            }
        }
        return out;
    }

    // The paths of the platform calls received, in order ("CreateApp", ...).
    Lines operations() {
        auto list = emulator::parseJson(emu->requests());
        if (!list) throw std::runtime_error("unreadable request listing: " + list.error().text());
        Lines out;
        for (const auto& r : std::get<emulator::Json::Array>(list->v)) {
            std::string path = r.find("path")->string();
            out.push_back(path.substr(path.rfind('/') + 1));
        }
        return out;
    }

    size_t count(const std::string& op) {
        auto ops = operations();
        return static_cast<size_t>(std::count(ops.begin(), ops.end(), op));
    }

    // Waits until the emulator has answered op (more than `after` times), at most 30 s.
    bool waitFor(const std::string& op, size_t after = 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (count(op) <= after) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // What a run does while it goes on: sends sig once the emulator has answered op (more than
    // `after` times); seen tells whether it had.
    std::function<void(pid_t)> signalAfter(const std::string& op, bool& seen, int sig = SIGINT, size_t after = 0) {
        return [this, op, &seen, sig, after](pid_t pid) {
            seen = waitFor(op, after);
            ::kill(pid, sig);
        };
    }

    TempDir dir;
    std::unique_ptr<testing::Emulator> emu;
};

inline std::string appRecord() { return "app EU acme/web 1.0.0"; }
inline std::string instRecord(const Target& t) {
    return "appinst " + t.region + " " + kInstance + " " + t.cloudletOrg + "/" + t.cloudlet + " " + t.flavor;
}

// Standard output up to the plan's first line.
inline std::string loading(const std::string& dirPath, const std::string& auth = "Bearer token") {
    return "📄 Loading configuration from: " + dirPath + "/deploy.yaml\n✅ Configuration loaded successfully: web\n🔐 Using " +
           auth + " authentication\n🔍 Analyzing current state and generating deployment plan...\n";
}

inline const std::string kRule50 = std::string(50, '=') + "\n";
inline const std::string kDash50 = std::string(50, '-') + "\n";

// The plan block as printed, from its summary lines (between the hyphen rules) and totals.
inline std::string planBlock(bool dryRun, const std::string& body, const std::string& totals) {
    return "\n📋 Deployment Plan:\n" + kRule50 + "Plan for 'web' (created: <C>, dry-run: " + (dryRun ? "true" : "false") +
           ")\n" + kDash50 + body + kDash50 + totals + "\n\n" + kRule50;
}

inline std::string appCreateLine() { return "Application 'web': CREATE - Application does not exist\n  - Create new application\n"; }
inline std::string instCreateLine(const Target& t) {
    return "Instance '" + kInstance + "' on '" + t.cloudlet + "': CREATE - Instance does not exist\n  - Create new instance\n";
}
inline std::string instNoneLine(const Target& t) {
    return "Instance '" + kInstance + "' on '" + t.cloudlet + "': NONE - No action needed\n";
}

// The plan block of a new app on these targets: every one created.
inline std::string newAppPlan(bool dryRun, const std::vector<Target>& targets) {
    std::string body = appCreateLine();
    for (const auto& t : targets) body += instCreateLine(t);
    return planBlock(dryRun, body,
                     "Total actions: " + std::to_string(targets.size() + 1) + ", Estimated duration: 3m0s");
}

inline const std::string kDryRunDone = "\n🔍 Dry-run complete. No changes were made.\n";

// The planner's queries: the app, then each target's instance, as logged. The instance
// queries run a few at a time, but their lines come in file order, as if made one by one.
inline Expected planningCalls(const std::vector<Target>& targets, const std::vector<int>& instStatus = {}) {
    Expected e;
    e.call("ShowApp", showAppBody());
    Block inst;  // a block of its own, in order
    for (size_t i = 0; i < targets.size(); ++i)
        inst.lines = inst.lines + call("ShowAppInst", showInstBody(targets[i]), i < instStatus.size() ? instStatus[i] : 200);
    e.blocks.push_back(std::move(inst));
    return e;
}

// Blue-green and rolling ask for the app's other versions once the file's own are planned.
inline std::string listVersionsBody(const std::string& region = "EU") {
    return R"({"app":{"key":{"organization":"acme","name":"web"},"defaultFlavor":{"name":""},"required_outbound_connections":null},"region":")" +
           region + "\"}";
}
inline Lines listVersionsCall(int found) {
    return call("ShowApp", listVersionsBody()) + logged({"ShowApps: found " + std::to_string(found) + " apps matching criteria"});
}

}  // namespace orvane::e2e

namespace orvane::e2e {

inline Lines prefixed(const std::string& prefix, const Lines& texts) {
    Lines out;
    for (const auto& t : texts) out.push_back("<T> " + prefix + t);
    return out;
}
inline Lines rm(const Lines& texts) { return prefixed("[ResourceManager] ", texts); }
inline Lines rs(const Lines& texts) { return prefixed("[RecreateStrategy] ", texts); }

// The manager's lines up to the strategy's start.
inline Lines managerStart(const std::string& strategy, const std::string& estimate) {
    Lines out = rm({"Starting deployment: web", "Validating deployment prerequisites for: web",
                    "Prerequisites validation passed", "Using deployment strategy: " + strategy});
    if (!estimate.empty()) out = out + rm({"Estimated deployment duration: " + estimate});
    return out;
}

// One instance creation as its thread logs it.
inline Lines instanceCreated(const Target& t) {
    return call("CreateAppInst", createInstBody(t)) + logged({"CreateAppInstance: acme/" + kInstance + " created successfully"}) +
           rs({"Successfully created instance: " + kInstance + " on " + t.cloudletOrg + ":" + t.cloudlet});
}

inline Lines instanceDeleted(const Target& t) {
    return call("DeleteAppInst", deleteInstBody(t)) + logged({"DeleteAppInstance: acme/" + kInstance + " deleted successfully"});
}

inline Lines appCreated(const Deployment& d, const std::string& manifest = kManifest) {
    return call("CreateApp", createAppBody(d, manifest)) + logged({"CreateApp: acme/web version 1.0.0 created successfully"}) +
           rs({"Successfully created application: acme/web version 1.0.0"});
}

inline Lines appDeleted() {
    return call("DeleteApp", deleteAppBody()) + logged({"DeleteApp: acme/web version 1.0.0 deleted successfully"});
}

// A phase acting on every target, the lines of its parallel actions in any order: "Created" and
// "created" name what each action did, as the phase's summary lines put it.
inline void instancePhase(Expected& e, const std::vector<Target>& targets, const std::string& phase,
                          const std::string& heading, Lines (*action)(const Target&), const std::string& Done,
                          const std::string& done) {
    e.then(rs({phase + ": " + heading}));
    Lines par;
    for (const auto& t : targets) par = par + action(t);
    if (targets.size() > 1) e.parallel(par);
    else e.then(par);
    e.then(rs(Lines(targets.size(), Done + " instance: " + kInstance)))
        .then(rs({phase + " complete: " + done + " " + std::to_string(targets.size()) + " instances"}));
}

inline void createPhase(Expected& e, const std::vector<Target>& targets) {
    instancePhase(e, targets, "Phase 4", "Creating new instances", instanceCreated, "Created", "created");
}

inline void deletePhase(Expected& e, const std::vector<Target>& targets) {
    instancePhase(e, targets, "Phase 1", "Deleting existing instances", instanceDeleted, "Deleted", "deleted");
}

inline void finish(Expected& e) {
    e.then(rs({"Phase 5: Performing health checks", "Phase 5 complete: health check passed (no wait)",
               "Recreate deployment completed successfully in <D>"}))
        .then(rm({"Deployment completed successfully in <D>"}));
}

// A new app's run up to its instances: nothing to delete, then the app created.
inline void newAppCreated(Expected& e, const Deployment& d) {
    e.then(managerStart("recreate", "8m20s"))
        .then(rs({"Starting recreate deployment strategy for: web", "Phase 1: Deleting existing instances",
                  "No existing instances to delete", "Phase 2: No app deletion needed (new app)", "Phase 3: Creating application"}))
        .then(appCreated(d))
        .then(rs({"Phase 3 complete: app created successfully"}));
}

// A changed app's run with an instance on every target, up to the app's creation: the instances
// deleted, then the app.
inline void changedAppDeleted(Expected& e, const Deployment& d) {
    e.then(managerStart("recreate", "8m50s")).then(rs({"Starting recreate deployment strategy for: web"}));
    deletePhase(e, d.targets);
    e.then(rs({"Phase 2: Deleting existing application"}))
        .then(appDeleted())
        .then(rs({"Phase 2 complete: deleted existing application", "Phase 3: Creating application"}));
}

inline std::string report(const Lines& actions) {
    std::string out = "\n✅ Deployment completed successfully in <D>\n\nCompleted actions:\n";
    for (const auto& a : actions) out += "   ✅ " + a + "\n";
    return out;
}

inline std::string startLines(int actions, const std::string& estimate, bool prompt) {
    return "\nThis will perform " + std::to_string(actions) + " actions. Estimated time: " + estimate + "\n" +
           (prompt ? "Do you want to proceed? (yes/no): " : "") + "\n🚀 Starting deployment...\n";
}

}  // namespace orvane::e2e

namespace orvane::e2e {

// The client's error for an answer with status 400 and this body.
inline std::string apiError(const std::string& operation, const std::string& body) {
    return R"(API error: {"status_code":400,"messages":[")" + operation + " failed with status 400\"," + quoted(body) + "]}";
}

// An action that fails on every one of its six attempts, as its thread logs it.
inline Lines failingAttempts(const Lines& attempt, const std::string& failedLine, const std::string& retryLine) {
    Lines out;
    for (int n = 0; n < 6; ++n) {
        if (n > 0) out = out + rs({retryLine + " (attempt " + std::to_string(n) + "/5)"});
        out = out + attempt;
        if (n < 5) out = out + rs({failedLine});
    }
    return out;
}

}  // namespace orvane::e2e
