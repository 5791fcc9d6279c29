/*
 * Runs whole command lines in-process and checks the printed text, the exit status and what
 * reached the services. The fixture passes Execute a factory that notes the connection it is given
 * and hands out one fake for both the app and the instance service. The fake keeps the arguments
 * of a call and answers with values or an error set by the test beforehand. Settings come from
 * HOME and the environment, which are shared by the whole process, so the fixture sets them up
 * before a test and clears the variables after it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "internal/adapters/driving/cli/root.hpp"
#include "internal/core/domain/errors.hpp"
#include "internal/support/capture_test_util.hpp"

namespace orvane::cli {
namespace {

using orvane::testing::capture;
using orvane::testing::Captured;
using support::Context;
using support::Error;
using support::Result;
using support::Status;

// Records what it was asked and answers with what the test put in.
struct Fake final : ports::AppService, ports::AppInstanceService {
    // Method names in call order; both services share this list because one object implements both
    // interfaces.
    std::vector<std::string> calls;
    // The region of the latest call, overwritten by the next one.
    std::string region;
    domain::App app;
    domain::AppKey appKey;
    domain::AppInstance inst;
    domain::AppInstanceKey instKey;
    // While this is set, each method fails with it, after recording the call.
    std::optional<Error> err;
    domain::App shownApp;
    std::vector<domain::App> apps;
    domain::AppInstance shownInst;
    std::vector<domain::AppInstance> insts;

    // Common end of the service methods: it records first and fails second, so a call that ends in
    // an error still shows up in calls. The methods that return a value turn a failed status into
    // their own result type and otherwise return the prepared value.
    Status answer(std::string call, const std::string& r) {
        calls.push_back(std::move(call));
        region = r;
        if (err) return support::fail(*err);
        return {};
    }
    Status CreateApp(const Context&, const std::string& r, const domain::App* a) override {
        // A copy, because the test looks at the record after the command that owned it has
        // finished. It is taken before answer, so it is there even when the call fails.
        app = *a;
        return answer("CreateApp", r);
    }
    Status DeleteApp(const Context&, const std::string& r, domain::AppKey k) override {
        appKey = k;
        return answer("DeleteApp", r);
    }
    Result<domain::App> ShowApp(const Context&, const std::string& r, domain::AppKey k) override {
        appKey = k;
        if (auto st = answer("ShowApp", r); !st) return support::fail(st.error());
        return shownApp;
    }
    Result<std::vector<domain::App>> ShowApps(const Context&, const std::string& r, domain::AppKey k) override {
        appKey = k;
        if (auto st = answer("ShowApps", r); !st) return support::fail(st.error());
        return apps;
    }
    // Notes only the name and region; the record passed in is not kept, and the same goes for
    // UpdateAppInstance and the key of RefreshAppInstance.
    Status UpdateApp(const Context&, const std::string& r, const domain::App*) override { return answer("UpdateApp", r); }
    Status CreateAppInstance(const Context&, const std::string& r, const domain::AppInstance* i) override {
        inst = *i;
        return answer("CreateAppInstance", r);
    }
    Status DeleteAppInstance(const Context&, const std::string& r, domain::AppInstanceKey k) override {
        instKey = k;
        return answer("DeleteAppInstance", r);
    }
    Status RefreshAppInstance(const Context&, const std::string& r, domain::AppInstanceKey) override {
        return answer("RefreshAppInstance", r);
    }
    Result<domain::AppInstance> ShowAppInstance(const Context&, const std::string& r, domain::AppInstanceKey k) override {
        instKey = k;
        if (auto st = answer("ShowAppInstance", r); !st) return support::fail(st.error());
        return shownInst;
    }
    Result<std::vector<domain::AppInstance>> ShowAppInstances(const Context&, const std::string& r,
                                                              domain::AppInstanceKey k) override {
        instKey = k;
        if (auto st = answer("ShowAppInstances", r); !st) return support::fail(st.error());
        return insts;
    }
    Status UpdateAppInstance(const Context&, const std::string& r, const domain::AppInstance*) override {
        return answer("UpdateAppInstance", r);
    }
};

// A run with a private HOME and no ORVANE_* variables; the factory hands out the fake.
struct CliTest : ::testing::Test {
    // The factory in run reads this pointer when it is called, so a test may put a new fake here
    // between two runs.
    std::shared_ptr<Fake> fake = std::make_shared<Fake>();
    // One entry for each time the factory was called, in order; an empty list means that no
    // services were made.
    std::vector<Connection> made;
    std::string home;

    void SetUp() override {
        // mkdtemp writes the unique name over the six X characters in place, which is why the
        // template is a mutable string and not a literal.
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/orvane-cli-unit-XXXXXX";
        home = ::mkdtemp(tmpl.data());
        ::setenv("HOME", home.c_str(), 1);
        for (const char* v : {"ORVANE_BASE_URL", "ORVANE_USERNAME", "ORVANE_PASSWORD"}) ::unsetenv(v);
    }
    void TearDown() override {
        std::filesystem::remove_all(home);
        // A test may have set these, and the environment outlives the fixture: tests that do not
        // use it would otherwise inherit the values.
        for (const char* v : {"ORVANE_BASE_URL", "ORVANE_USERNAME", "ORVANE_PASSWORD"}) ::unsetenv(v);
    }
    Captured run(const std::vector<std::string>& args) {
        return capture([&] {
            return Execute(args, [this](const Connection& c) {
                made.push_back(c);
                return ServiceContainer{fake, fake, nullptr};
            });
        });
    }
    // Creates a file under the private HOME and returns its full path. The stream is a temporary
    // that closes at the end of its statement, so the text is on disk before a command reads it.
    std::string write(const std::string& name, const std::string& text) {
        std::string p = home + "/" + name;
        std::ofstream(p) << text;
        return p;
    }
};

// Gives the key {acme, web, 1.0} and the region EU, the values that the expectations below spell
// out.
const std::vector<std::string> kAppFlags = {"-o", "acme", "-n", "web", "-v", "1.0", "-r", "EU"};
// Gives the key {acme, web-1, {op, site1}}: -c names the cloudlet and --cloudlet-org its
// organization, which differs from the instance's own.
const std::vector<std::string> kInstFlags = {"-o", "acme", "-n", "web-1", "-c", "site1", "--cloudlet-org", "op", "-r", "EU"};

// Joins a command and its flags: words({"app", "show"}, kAppFlags) is ten words, the two of the
// command first. The head is taken by value, so the caller's list stays as it was.
std::vector<std::string> words(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST_F(CliTest, AppCreateFillsTheRecordFromItsFlags) {
    std::string manifest = write("m.yaml", "kind: Deployment\nline two\n");
    auto got = run(words({"app", "create", "--deployment", "kubernetes", "--image-path", "reg/img:1", "--default-flavor",
                          "small", "--manifest-file", manifest},
                         kAppFlags));
    EXPECT_EQ(got.out, "Application created successfully\n");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(got.status, 0);
    domain::App want;
    want.Key = {"acme", "web", "1.0"};
    want.Deployment = "kubernetes";
    want.ImagePath = "reg/img:1";
    want.DefaultFlavor.Name = "small";
    want.DeploymentManifest = "kind: Deployment\nline two\n";
    // Compares the whole record, so a field that no flag names must have kept its default. The
    // manifest has to arrive as the file's text with its final newline, not as its path.
    EXPECT_EQ(fake->app, want);
    EXPECT_EQ(fake->region, "EU");

    // Without the extra flags only the key is filled.
    fake = std::make_shared<Fake>();
    got = run(words({"app", "create"}, kAppFlags));
    domain::App keyOnly;
    keyOnly.Key = {"acme", "web", "1.0"};
    EXPECT_EQ(fake->app, keyOnly);
}

TEST_F(CliTest, AppCreateWithUnreadableManifestSendsNothing) {
    // Two ways to fail: the first path does not exist, while the second is the HOME directory
    // itself, which exists but cannot be read as a file.
    for (const std::string& path : {home + "/missing.yaml", home}) {
        auto got = run(words({"app", "create", "--manifest-file", path}, kAppFlags));
        std::string reason = path == home ? "Is a directory" : "No such file or directory";
        EXPECT_EQ(got.out, "Error creating app: failed to read manifest file " + path + ": " + reason + "\n");
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.status, 1);
    }
    // Checked after both runs: the manifest is read before the service is called, so a bad path
    // cannot leave a half-filled app behind.
    EXPECT_TRUE(fake->calls.empty());
}

TEST_F(CliTest, ActionsPrintTheirLines) {
    domain::App app, db;
    app.Key = {"acme", "web", "1.0"};
    app.Deployment = "kubernetes";
    db.Key = {"acme", "db", "2"};
    domain::AppInstance inst;
    inst.Key = {"acme", "web-1", {"op", "site1"}};
    inst.AppKey = {"acme", "web", "1.0"};
    inst.Flavor = {"small"};
    fake->shownApp = app;
    fake->apps = {app, db};
    fake->shownInst = inst;
    fake->insts = {inst};
    // The text form follows Go's %+v: an empty string leaves nothing after its colon, an unset
    // ServerlessConfig is <nil> and an empty list is []. A new field in the record changes these
    // texts too.
    const std::string appText =
        "{Key:{Organization:acme Name:web Version:1.0} Deployment:kubernetes ImageType: ImagePath: AllowServerless:false "
        "DefaultFlavor:{Name:} ServerlessConfig:<nil> DeploymentGenerator: DeploymentManifest: "
        "RequiredOutboundConnections:[] Fields:[]}";
    const std::string dbText =
        "{Key:{Organization:acme Name:db Version:2} Deployment: ImageType: ImagePath: AllowServerless:false "
        "DefaultFlavor:{Name:} ServerlessConfig:<nil> DeploymentGenerator: DeploymentManifest: "
        "RequiredOutboundConnections:[] Fields:[]}";
    const std::string instText =
        "{Key:{Organization:acme Name:web-1 CloudletKey:{Organization:op Name:site1}} "
        "AppKey:{Organization:acme Name:web Version:1.0} Flavor:{Name:small} State: PowerState: Fields:[]}";
    // The words of one run, the one service method it must call and its full output. The show
    // commands put & before the record, the list commands do not.
    struct Case {
        std::vector<std::string> args;
        std::string call, out;
    } cases[] = {
        {words({"app", "show"}, kAppFlags), "ShowApp", "Application details:\n&" + appText + "\n"},
        {words({"app", "list"}, kAppFlags), "ShowApps", "Applications:\n" + appText + "\n" + dbText + "\n"},
        {words({"app", "delete"}, kAppFlags), "DeleteApp", "Application deleted successfully\n"},
        {words({"instance", "show"}, kInstFlags), "ShowAppInstance", "Application instance details:\n&" + instText + "\n"},
        {words({"instance", "list"}, kInstFlags), "ShowAppInstances", "Application instances:\n" + instText + "\n"},
        {words({"instance", "delete"}, kInstFlags), "DeleteAppInstance", "Application instance deleted successfully\n"},
        {words({"instance", "create", "-a", "web", "-f", "small", "-v", "1.0"}, kInstFlags), "CreateAppInstance",
         "Application instance created successfully\n"},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that the comparison below proves exactly one call and not just
        // that the name occurs.
        fake->calls.clear();
        auto got = run(c.args);
        EXPECT_EQ(got.out, c.out) << c.call;
        EXPECT_EQ(got.err, "") << c.call;
        EXPECT_EQ(got.status, 0) << c.call;
        EXPECT_EQ(fake->calls, (std::vector<std::string>{c.call}));
        EXPECT_EQ(fake->region, "EU") << c.call;
    }
    // The keys are what the last command to store one left behind: app delete for appKey, instance
    // delete for instKey. Creating an instance stores inst instead.
    EXPECT_EQ(fake->appKey, (domain::AppKey{"acme", "web", "1.0"}));
    EXPECT_EQ(fake->instKey, (domain::AppInstanceKey{"acme", "web-1", {"op", "site1"}}));
    EXPECT_EQ(fake->inst, inst);  // the app's organization is the instance's own

    // Without --name or --version the list filter has them empty; no match prints the heading only.
    fake->apps.clear();
    auto got = run({"app", "list", "-o", "acme", "-r", "EU"});
    EXPECT_EQ(got.out, "Applications:\n");
    EXPECT_EQ(fake->appKey, (domain::AppKey{"acme", "", ""}));
    fake->insts.clear();
    got = run(words({"instance", "list"}, kInstFlags));
    EXPECT_EQ(got.out, "Application instances:\n");
}

TEST_F(CliTest, ServiceErrorsGoToStandardOutput) {
    // One error for each way app show can report a failure: a missing app and a failed validation
    // have their own wording, and the rest gets the general prefix.
    Error notFound = domain::NewAppError(domain::ErrorCode::RESOURCE_NOT_FOUND, "ShowApp", {"acme", "web", "1.0"}, "EU",
                                         "application does not exist");
    Error invalid = domain::NewDomainError(domain::ErrorCode::VALIDATION_FAILED, "app version is required");
    Error other = support::wrap("platform", Error::make("connection refused"));
    // Only app show picks its wording by error code. The same notFound gives "Application acme/web
    // (version 1.0) not found in region EU" there, but "Error listing apps: " and the error's text
    // from app list. The second case leaves out -v and still reaches the service, so the missing
    // version is reported by the service's error and not by the flag parser.
    struct Case {
        std::vector<std::string> args;
        Error err;
        std::string out;
    } cases[] = {
        {words({"app", "show"}, kAppFlags), notFound, "Application acme/web (version 1.0) not found in region EU\n"},
        {{"app", "show", "-o", "acme", "-n", "web", "-r", "EU"}, invalid, "Validation error: " + invalid.text() + "\n"},
        {words({"app", "show"}, kAppFlags), other, "Error showing app: " + other.text() + "\n"},
        {words({"app", "create"}, kAppFlags), invalid, "Error creating app: " + invalid.text() + "\n"},
        {words({"app", "list"}, kAppFlags), notFound, "Error listing apps: " + notFound.text() + "\n"},
        {words({"app", "delete"}, kAppFlags), other, "Error deleting app: " + other.text() + "\n"},
        {words({"instance", "create", "-a", "web", "-f", "small"}, kInstFlags), other,
         "Error creating app instance: " + other.text() + "\n"},
        {words({"instance", "show"}, kInstFlags), notFound, "Error showing app instance: " + notFound.text() + "\n"},
        {words({"instance", "list"}, kInstFlags), other, "Error listing app instances: " + other.text() + "\n"},
        {words({"instance", "delete"}, kInstFlags), invalid, "Error deleting app instance: " + invalid.text() + "\n"},
    };
    for (const auto& c : cases) {
        fake->err = c.err;
        auto got = run(c.args);
        EXPECT_EQ(got.out, c.out) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(got.err, "") << c.args[0] << " " << c.args[1];
        EXPECT_EQ(got.status, 1) << c.args[0] << " " << c.args[1];
    }
}

TEST_F(CliTest, ConnectionIsFlagThenEnvironmentThenSettingsFile) {
    // The upper-case PASSWORD is deliberate input: the first run expects file-pass, so keys of the
    // file match whatever their case.
    write(".orvane.yaml", "base_url: http://file\nusername: file-user\nPASSWORD: file-pass\n");
    const auto list = words({"app", "list"}, kAppFlags);

    run(list);
    ::setenv("ORVANE_BASE_URL", "http://env", 1);
    ::setenv("ORVANE_USERNAME", "", 1);  // empty counts as unset
    run(list);
    // --username= is a flag given with an empty value. It wins over file-user, so what counts for
    // a flag is that it was given, whereas an empty variable is passed over.
    run(words(list, {"--base-url", "http://flag", "--username=", "--password", "flag-pass"}));
    ::unsetenv("ORVANE_BASE_URL");
    run(words(list, {"--config", home + "/none.yaml"}));  // a failed file gives nothing

    // Four runs, four connections; the assertion ends the test here if one is missing, before the
    // indexing below goes out of range.
    ASSERT_EQ(made.size(), 4u);
    auto tuple = [](const Connection& c) { return std::vector<std::string>{c.baseURL, c.username, c.password}; };
    EXPECT_EQ(tuple(made[0]), (std::vector<std::string>{"http://file", "file-user", "file-pass"}));
    EXPECT_EQ(tuple(made[1]), (std::vector<std::string>{"http://env", "file-user", "file-pass"}));
    EXPECT_EQ(tuple(made[2]), (std::vector<std::string>{"http://flag", "", "flag-pass"}));
    // ORVANE_BASE_URL is unset by now and ORVANE_USERNAME is empty, so nothing fills the gap. The
    // .orvane.yaml in HOME is not used once --config names another file.
    EXPECT_EQ(tuple(made[3]), (std::vector<std::string>{"", "", ""}));
}

TEST_F(CliTest, ServicesAreMadeOnlyForAnAction) {
    // Help, a command without its required flags, an unknown command, completion and apply, which
    // gets its platform from the wiring and not from this factory. The first element spells out
    // its type because the loop deduces the element type from it; bare inner braces have none.
    for (std::vector<std::string> args : {std::vector<std::string>{"--help"},
                                          {"app", "show", "--help"},
                                          {"app", "show"},
                                          {"bogus"},
                                          {"help", "app"},
                                          {"completion", "bash"},
                                          {"__complete", "app", ""},
                                          {"apply", "-f", "x.yaml"}})
        run(args);
    EXPECT_TRUE(made.empty());
    run(words({"app", "delete"}, kAppFlags));
    // The counterpart of the loop: a complete action calls the factory exactly once, which also
    // shows that the empty list above was not due to a factory that records nothing.
    EXPECT_EQ(made.size(), 1u);
}

// Goes without the fixture and its factory: the fake is passed in directly. HOME names a directory
// that does not exist, so no settings file of the user's is picked up, and the command must work
// without one.
TEST(ExecuteWithServices, UsesTheGivenServices) {
    auto fake = std::make_shared<Fake>();
    ::setenv("HOME", "/nonexistent-home-for-test", 1);
    auto got = capture([&] { return ExecuteWithServices(fake, fake, nullptr, words({"app", "delete"}, kAppFlags)); });
    EXPECT_EQ(got.out, "Application deleted successfully\n");
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"DeleteApp"}));
}

}  // namespace
}  // namespace orvane::cli
