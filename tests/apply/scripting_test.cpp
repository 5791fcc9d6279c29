// apply and destroy in scripts and CI jobs: --detailed-exitcode, --quiet, --parallelism,
// --output json, -f - and pipes, and --diff, against the emulator.

#include <regex>

#include "tests/apply/harness.hpp"

namespace orvane::e2e {
namespace {

using ApplyScripting = ApplyTest;

// Tells whether some line opens with `<T> ` and then `HTTP `, `BODY `, `[DEBUG] ` or `[ERR] `. A
// line such as `<T> [ResourceManager] ...` does not match, which lets the quiet test tell the
// manager's lines from the transport's. The `(^|\n)` finds a match on any line of the text without
// relying on `^` to match after a newline.
bool hasTransportLine(const std::string& err) {
    static const std::regex transport(R"((^|\n)<T> (HTTP |BODY |\[DEBUG\] |\[ERR\] ))");
    return std::regex_search(err, transport);
}

// Joins the words with single spaces behind the program name, for failure messages only. Nothing
// is quoted, so an empty word shows up just as an extra space.
std::string describe(const std::vector<std::string>& words) {
    std::string s = "orvane";
    for (const auto& w : words) s += " " + w;
    return s;
}

// The first line of standard error: the usage error's own words.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Runs the same deployment file against different platform states. With the flag, a dry run exits
// 2 when there is something to change, 0 when there is nothing and 1 when planning itself fails;
// without it, a plan full of changes still exits 0.
TEST_F(ApplyScripting, DetailedExitcodeTellsChangesFromNoneAndFromErrors) {
    Deployment d = deploymentOn(sites(2));
    writeDeployment(d);
    struct Case {
        const char* name;
        // Brings the emulator to the state the case needs. It gets the fixture as an argument
        // because the table's lambdas do not capture `this`; those that capture `d` by reference
        // rely on it outliving the table.
        std::function<void(ApplyScripting&)> setUp;
        std::vector<std::string> flags;
        int status;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"new app", [](ApplyScripting&) {}, {"--dry-run", "--detailed-exitcode"}, 2},
        {"without the flag", [](ApplyScripting&) {}, {"--dry-run"}, 0},
        {"nothing to change",
         [&d](ApplyScripting& t) {
             // The app and an instance on both sites match the file, so the plan has nothing to
             // do. The next case seeds only the first site, and that one gap is enough for status
             // 2.
             t.seedApp(d);
             for (const auto& s : d.targets) t.seedInstance(s);
         },
         {"--dry-run", "--detailed-exitcode"}, 0},
        {"one instance missing", [&d](ApplyScripting& t) { t.seedApp(d); t.seedInstance(d.targets[0]); },
         {"--dry-run", "--detailed-exitcode"}, 2},
        {"planning fails", [](ApplyScripting& t) { t.emu->injectFault(R"({"op":"ShowApp","status":500,"count":9})"); },
         {"--dry-run", "--detailed-exitcode"}, 1},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset has to come before setUp, or it would wipe what the case seeds. Without it,
        // the records of "nothing to change" would still be there when "one instance missing"
        // runs.
        emu->reset();
        c.setUp(*this);
        auto r = apply(c.flags);
        EXPECT_EQ(r.status, c.status) << r.err;
        // When planning fails, the output stops right after the line announcing the plan; in the
        // other cases it runs through to the closing text of a dry run.
        EXPECT_TRUE(r.out.ends_with(c.status == 1 ? "plan...\n" : kDryRunDone)) << r.out;
    }
}

// Combinations that cannot work stop before anything is read or sent.
TEST_F(ApplyScripting, FlagsThatCannotWorkAreUsageErrors) {
    Deployment d = deploymentOn(sites(1));
    // A complete deployment is in place, so a run that got past the flag check would have
    // something to load and send, and the checks below would notice.
    writeDeployment(d);
    struct Case {
        std::vector<std::string> words;
        std::string error;
    } cases[] = {
        {{"apply", "-f", "deploy.yaml", "--detailed-exitcode"}, "Error: --detailed-exitcode needs --dry-run"},
        {{"destroy", "-f", "deploy.yaml", "--detailed-exitcode", "--auto-approve"}, "Error: --detailed-exitcode needs --dry-run"},
        {{"apply", "-f", "deploy.yaml", "--output", "json"},
         "Error: --output json keeps standard output for the document: give --auto-approve"},
        {{"apply", "-f", "deploy.yaml", "--output", "yaml", "--dry-run"},
         "Error: invalid argument \"yaml\" for \"--output\" flag: the format is json"},
        {{"apply", "-f", "-"}, "Error: -f - reads the file from standard input, so the prompt cannot: give --auto-approve"},
        {{"destroy", "-f", "-"}, "Error: -f - reads the file from standard input, so the prompt cannot: give --auto-approve"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.words));
        auto r = orvane(c.words, tokenEnv());
        EXPECT_EQ(r.out, "");
        // The error is compared exactly but only as the first line, because the usage text comes
        // after it; the next check looks for the start of that text.
        EXPECT_EQ(firstLine(r.err), c.error);
        EXPECT_NE(r.err.find("\nUsage:\n  orvane "), std::string::npos);
        EXPECT_EQ(r.status, 1);
    }
    // 0 and 51 lie just outside the range, and the rest are a negative number, trailing letters,
    // an empty value, a leading space and a number too large for 64 bits. The message must repeat
    // each one exactly as given.
    for (const char* n : {"0", "51", "-1", "5x", "", " 5", "99999999999999999999999"}) {
        SCOPED_TRACE(n);
        // The value is a word of its own, so this also checks that `-1` and the empty word are
        // taken as the value of --parallelism and not as another flag or as a missing argument.
        auto r = apply({"--dry-run", "--parallelism", n});
        EXPECT_EQ(firstLine(r.err), std::string("Error: invalid argument \"") + n +
                                        "\" for \"--parallelism\" flag: want a whole number from 1 to 50");
        EXPECT_EQ(r.status, 1);
    }
    // Checked once after both loops, with no reset in between, so a single call sent by any of the
    // runs above would show here.
    EXPECT_EQ(operations(), Lines{});
}

TEST_F(ApplyScripting, QuietKeepsEverythingButTheTransportLines) {
    Deployment d = deploymentOn(sites(2));
    writeDeployment(d);
    auto loud = apply({"--dry-run"});
    // Guards the comparison: if the loud run had no transport lines, their absence from the quiet
    // run would prove nothing.
    ASSERT_TRUE(hasTransportLine(loud.err));
    auto quiet = apply({"--dry-run", "--quiet"});
    EXPECT_EQ(quiet.out, loud.out);
    // Empty, not merely shorter: all that a dry run writes to standard error here comes from the
    // transport.
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.status, 0);

    // A deployment keeps the manager's and the strategy's lines, and a failing call's retry line
    // is the transport's too.
    emu->injectFault(R"({"op":"CreateAppInst","status":503,"count":1})");
    auto deployed = apply({"--auto-approve", "--quiet"});
    // The injected 503 hits one call only, so the retry succeeds and the run still ends with
    // status 0.
    EXPECT_EQ(deployed.status, 0) << deployed.err;
    EXPECT_FALSE(hasTransportLine(deployed.err)) << deployed.err;
    EXPECT_NE(deployed.err.find("<T> [ResourceManager] Deployment completed successfully in <D>\n"), std::string::npos);
    EXPECT_NE(deployed.err.find("<T> [RecreateStrategy] "), std::string::npos);
    // The instance line appears twice because there are two sites and the instance has the same
    // name on both.
    EXPECT_TRUE(deployed.out.ends_with(report({"CREATE web", "CREATE " + kInstance, "CREATE " + kInstance})));
}

// The most calls the emulator served at once, for planning and for carrying the plan out.
TEST_F(ApplyScripting, ParallelismBoundsTheCallsInFlight) {
    // The latency keeps each call open long enough for calls sent in parallel to overlap; with
    // instant answers the highest number in flight could stay low however many were allowed.
    startEmulator({"--latency", "150ms"});
    // Twelve sites give the larger setting enough instances to work on at the same time.
    Deployment d = deploymentOn(sites(12));
    writeDeployment(d);
    for (int n : {1, 12}) {
        SCOPED_TRACE(n);
        const std::string flag = "--parallelism=" + std::to_string(n);
        emu->reset();
        auto planned = apply({"--dry-run", "--quiet", flag});
        ASSERT_EQ(planned.status, 0) << planned.err;
        const int planning = emu->inFlight().max;
        emu->reset();
        auto deployed = apply({"--auto-approve", "--quiet", flag});
        ASSERT_EQ(deployed.status, 0) << deployed.err;
        const int deploying = emu->inFlight().max;
        // Runs without a reset before it, since destroy needs the records that the deployment has
        // just made.
        auto destroyed = orvane({"destroy", "-f", "deploy.yaml", "--auto-approve", "--quiet", flag}, tokenEnv());
        ASSERT_EQ(destroyed.status, 0) << destroyed.err;
        const int destroying = emu->inFlight().max;
        if (n == 1) {
            EXPECT_EQ(planning, 1);
            EXPECT_EQ(deploying, 1);
            EXPECT_EQ(destroying, 1);
        } else {
            // Beyond the default of five, up to the twelve asked for.
            for (int m : {planning, deploying, destroying}) {
                // A range and not exactly twelve, because how many calls really overlap depends on
                // scheduling.
                EXPECT_GT(m, 5);
                EXPECT_LE(m, 12);
            }
        }
    }
    EXPECT_EQ(records(), Lines{});
}

// What a script reads from the JSON document.
struct Document {
    emulator::Json json;
    // Follows the member names down from the root, so `at({"plan", "app", "action"})` goes through
    // plan and app to the action. A missing member throws with its name, which fails the test with
    // a readable message instead of dereferencing null. The reference points into `json` and must
    // not outlive this Document.
    const emulator::Json& at(std::initializer_list<std::string_view> path) const {
        const emulator::Json* j = &json;
        for (auto name : path) {
            j = j->find(name);
            if (!j) throw std::runtime_error("no member " + std::string(name));
        }
        return *j;
    }
    std::string text(std::initializer_list<std::string_view> path) const { return at(path).string(); }
    // `std::get` throws when the member holds another type, so the string "true" fails the test
    // and does not pass for a flag.
    bool flag(std::initializer_list<std::string_view> path) const { return std::get<bool>(at(path).v); }
    // The length of an array member; a member that is no array throws, so a wrong shape cannot be
    // mistaken for an empty list.
    std::size_t count(std::initializer_list<std::string_view> path) const {
        return std::get<emulator::Json::Array>(at(path).v).size();
    }
};

// Parses the whole of standard output, so a progress line printed ahead of the document makes this
// throw. The exception carries the output itself, to show what got in.
Document document(const std::string& out) {
    auto parsed = emulator::parseJson(out);
    if (!parsed) throw std::runtime_error("standard output is no JSON document: " + parsed.error().text() + "\n" + out);
    return {*parsed};
}

TEST_F(ApplyScripting, JsonOutputIsOneDocumentAndEveryOtherLineGoesToStandardError) {
    Deployment d = deploymentOn(sites(2));
    writeDeployment(d);
    // The same dry run without JSON is the reference for what must move to standard error in the
    // next one.
    auto plain = apply({"--dry-run", "--quiet"});
    auto dry = apply({"--dry-run", "--quiet", "--output", "json"});
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.err, plain.out);  // the lines a person reads, all of them
    Document plan = document(dry.out);
    EXPECT_TRUE(plan.flag({"changes"}));
    EXPECT_EQ(plan.text({"plan", "name"}), "web");
    EXPECT_TRUE(plan.flag({"plan", "dry_run"}));
    // Three actions: one for the app and one for the instance on each of the two sites.
    EXPECT_EQ(std::get<std::int64_t>(plan.at({"plan", "total_actions"}).v), 3);
    EXPECT_EQ(plan.text({"plan", "app", "action"}), "CREATE");
    EXPECT_EQ(plan.count({"plan", "instances"}), 2u);
    // Uses `find` directly because `at` throws on a missing member, and here the absence is the
    // point: a dry run has no result, neither inside the plan nor beside it.
    EXPECT_EQ(plan.at({"plan"}).find("result"), nullptr);
    EXPECT_EQ(plan.json.find("result"), nullptr);

    // Also covers the `--output=json` spelling. This run really deploys, and the dry run after it
    // depends on the records it leaves.
    auto deployed = apply({"--auto-approve", "--quiet", "--output=json"});
    EXPECT_EQ(deployed.status, 0) << deployed.err;
    Document done = document(deployed.out);
    EXPECT_TRUE(done.flag({"result", "success"}));
    EXPECT_EQ(done.count({"result", "completed_actions"}), 3u);
    EXPECT_EQ(done.count({"result", "failed_actions"}), 0u);
    EXPECT_NE(deployed.err.find("\n✅ Deployment completed successfully in <D>\n"), std::string::npos);

    // Nothing left to do: a document that says so.
    Document none = document(apply({"--dry-run", "--quiet", "--output", "json"}).out);
    EXPECT_FALSE(none.flag({"changes"}));
    // The plan still lists both instances although neither needs an action, so a script has to
    // read `changes` and not the length of the list.
    EXPECT_EQ(none.count({"plan", "instances"}), 2u);

    // Failing before a plan: standard output stays empty.
    auto missing = orvane({"apply", "-f", "nosuch.yaml", "--dry-run", "--output", "json"}, tokenEnv());
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "Error: configuration file not found: " + dir.path + "/nosuch.yaml\n");
    EXPECT_EQ(missing.status, 1);
}

TEST_F(ApplyScripting, DestroyJsonHasThePlanAndTheReport) {
    Deployment d = deploymentOn(sites(2));
    writeDeployment(d);
    seedApp(d);
    // Only the first site has an instance. The plan below still lists two, one for each target in
    // the file, while two actions complete: deleting that instance and deleting the app.
    seedInstance(d.targets[0]);
    auto r = orvane({"destroy", "-f", "deploy.yaml", "--auto-approve", "--quiet", "--output", "json"}, tokenEnv());
    EXPECT_EQ(r.status, 0) << r.err;
    Document doc = document(r.out);
    EXPECT_TRUE(doc.flag({"changes"}));
    EXPECT_EQ(doc.count({"plan", "apps"}), 1u);
    EXPECT_EQ(doc.count({"plan", "instances"}), 2u);
    EXPECT_TRUE(doc.flag({"result", "success"}));
    EXPECT_EQ(doc.count({"result", "completed_actions"}), 2u);
    EXPECT_EQ(doc.count({"result", "left"}), 0u);
    EXPECT_EQ(records(), Lines{});
}

TEST_F(ApplyScripting, DeploymentFileFromStandardInputOrAPipe) {
    Deployment d = deploymentOn(sites(1));
    const std::string file = writeDeployment(d);
    auto fromFile = apply({"--dry-run", "--quiet"});
    auto fromStdin = orvane({"apply", "-f", "-", "--dry-run", "--quiet"}, tokenEnv(), d.yaml());
    EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
    std::string want = fromFile.out;
    // The path is the only difference allowed between the two outputs. The 12 is the length of
    // "/deploy.yaml", so the full path is swapped for the words used for a stream. If the path
    // were not in the output, `find` would give npos and `replace` would throw.
    want.replace(want.find(dir.path + "/deploy.yaml"), dir.path.size() + 12, "standard input");
    EXPECT_EQ(fromStdin.out, want);

    // The manifest path of a stream is the working directory's: here another one than the file's.
    TempDir elsewhere;
    // The same file name with other contents, in a directory that is not the deployment file's, so
    // that it matters which of the two is picked up.
    elsewhere.write("web.yaml", kOldManifest);
    testing::RunOptions opts = testing::cleanOptions(dir.path, tokenEnv());
    opts.cwd = elsewhere.path;
    opts.stdinText = d.yaml();
    auto viaStdin = testing::run(testing::argvOf({"apply", "-f", "-", "--dry-run", "--quiet", "--diff"}), opts);
    EXPECT_EQ(viaStdin.status, 0) << viaStdin.err;
    // The `+++` header names the manifest that was read, which proves it came from the working
    // directory.
    EXPECT_NE(viaStdin.out.find("+++ " + elsewhere.path + "/web.yaml\n"), std::string::npos) << viaStdin.out;
    // bash's <(...) is a pipe under /dev/fd.
    opts.stdinText.clear();
    // The words after the script become `$0`, the program, and `$1`, the deployment file. `exec`
    // replaces bash with orvane, so the status checked below is orvane's own. The file itself lies
    // in `dir`, but the pipe carries only its contents, so the manifest is again the one in
    // `elsewhere`.
    auto viaPipe = testing::run({"/bin/bash", "-c",
                                 "exec \"$0\" apply -f <(cat \"$1\") --dry-run --quiet --diff", testing::binDir() + "/orvane", file},
                                opts);
    EXPECT_EQ(viaPipe.status, 0) << viaPipe.err;
    EXPECT_NE(viaPipe.out.find("+++ " + elsewhere.path + "/web.yaml\n"), std::string::npos) << viaPipe.out;

    // Bad input is the parser's error, as for a file.
    auto bad = orvane({"apply", "-f", "-", "--dry-run"}, tokenEnv(), "kind: [\n");
    EXPECT_EQ(bad.status, 1);
    // The loading line is already out when parsing fails, so unlike a usage error this leaves
    // something on standard output.
    EXPECT_EQ(bad.out, "📄 Loading configuration from: standard input\n");
    EXPECT_TRUE(bad.err.starts_with("Error: failed to parse configuration: failed to parse configuration file (standard input): "))
        << bad.err;
}

TEST_F(ApplyScripting, DiffShowsTheManifestAndFieldChanges) {
    Deployment d = deploymentOn(sites(1));
    const std::string manifestPath = dir.path + "/web.yaml";
    struct Case {
        const char* name;
        std::function<void(Deployment&, ApplyScripting&)> setUp;
        // Compared exactly, including the newline it starts with; the closing text of the dry run
        // must follow directly.
        std::string block;  // after the plan
    };
    const std::vector<Case> cases = {
        {"changed manifest and rules",
         [](Deployment& dep, ApplyScripting& t) {
             t.seedApp(dep, kOldManifest);
             // Set after seeding, so the platform keeps the rules the deployment had before and
             // only the file gets this one. The other way round there would be no field change to
             // show.
             dep.rules = {{"tcp", 443, 443, "0.0.0.0/0"}};
         },
         "\nManifest changes:\n--- platform\n+++ " + manifestPath +
             "\n@@ -1,4 +1,4 @@\n apiVersion: apps/v1\n kind: Deployment\n metadata:\n-  name: web-old\n+  name: web\n"
             "\nChanged fields:\n  Outbound connections changed:\n    - Added outbound connection: tcp 443-443 to 0.0.0.0/0\n"},
        {"unchanged", [](Deployment& dep, ApplyScripting& t) { t.seedApp(dep); }, "\nManifest changes: none\n"},
        {"new app", [](Deployment&, ApplyScripting&) {},
         "\nManifest changes:\n--- platform\n+++ " + manifestPath +
             "\n@@ -0,0 +1,4 @@\n+apiVersion: apps/v1\n+kind: Deployment\n+metadata:\n+  name: web\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emu->reset();
        // Each case edits its own copy, so the rule added by the first does not carry over into
        // the next. The file is written only after setUp, so that it contains the edit.
        Deployment dep = d;
        c.setUp(dep, *this);
        writeDeployment(dep);
        auto r = apply({"--dry-run", "--quiet", "--diff"});
        EXPECT_EQ(r.status, 0) << r.err;
        // The last rule line closes the plan, so searching from the end skips any earlier ones.
        const std::size_t plan = r.out.rfind(kRule50);
        ASSERT_NE(plan, std::string::npos);
        std::string after = r.out.substr(plan + kRule50.size());
        // A warnings block may stand between the plan and the diff, and it is cut off up to the
        // blank line that ends it. The `+ 1` keeps the second of the two newlines, since the
        // expected block starts with one: "\n⚠️  Warnings:\n  x\n\nManifest" becomes "\nManifest".
        if (after.find("\n⚠️  Warnings:") == 0) after = after.substr(after.find("\n\n") + 1);
        EXPECT_EQ(after, c.block + kDryRunDone);
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos);  // no colour on a pipe
    }
}

}  // namespace
}  // namespace orvane::e2e
