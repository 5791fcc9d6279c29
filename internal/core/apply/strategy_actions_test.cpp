/*
 * Drives the recreate strategy's single actions and action lists against a fake platform that
 * records its calls, then checks results, log lines, attempts, threads and contexts. Tests script
 * the platform through two hooks: `outcome` decides what a call returns, and `during` runs while
 * the call is in flight. runOne gives retry tests one entry to the three kinds of action, while
 * the list tests call executeInstanceActionsWithRetry themselves. Each test or table case builds
 * its own Fixture, so recorded calls and log lines do not carry over.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "internal/core/apply/fake_platform_test_util.hpp"
#include "internal/core/apply/strategy_recreate.hpp"

namespace orvane::apply {
namespace {

using namespace std::chrono_literals;
using namespace testing;

struct Fixture : Doubles {
    config::OrvaneConfig cfg = testing::k8sConfig();

    // One fake serves as both repositories, so app and instance requests land in a single call
    // list.
    RecreateStrategy strategy(StrategyConfig sc = testing::fastConfig()) {
        return RecreateStrategy(platform, platform, sc, log);
    }
};

// Fails the first `failures` calls (all of them for -1) with "boom".
std::function<support::Status(const PlatformCall&)> failFirst(int failures) {
    return [=](const PlatformCall& c) -> support::Status {
        // `nth` counts from 1: with `failures` 2 the first two calls fail and the third succeeds,
        // and with 0 none fails.
        if (failures < 0 || c.nth <= failures) return support::fail("boom");
        return {};
    };
}

enum class Kind {
    CreateInstance,
    DeleteInstance,
    App
};

// Kind::App leaves the switch because its action comes from a plan, not from instanceAction; that
// plan needs no instance actions.
ActionResult runOne(Fixture& f, RecreateStrategy& s, Kind kind, const Context& ctx = Context::Background()) {
    switch (kind) {
        case Kind::CreateInstance:
            // The "create" passed here only words the log lines; the action's type picks the
            // platform call.
            return s.executeInstanceActionWithRetry(ctx, testing::instanceAction(ActionCreate, site(1)), "create", f.cfg);
        case Kind::DeleteInstance:
            return s.executeInstanceActionWithRetry(ctx, testing::instanceAction(ActionDelete, site(1)), "delete", f.cfg);
        case Kind::App:
            break;
    }
    auto plan = testing::planOf(ActionCreate, {});
    return s.executeAppActionWithRetry(ctx, plan->AppAction, f.cfg, "manifest");
}

// `maxRetries` counts repeats, not attempts: an action that always fails with 5 makes 6 attempts
// and logs 5 "Retrying" and 5 "(will retry)" lines. The last failure gets no line of its own, as
// it becomes the final error, prefixed with the number of attempts.
TEST(ActionRetry, AttemptsLinesAndFinalError) {
    const std::string p = "[RecreateStrategy] ";
    struct Case {
        const char* name;
        Kind kind;
        std::int64_t maxRetries;
        int failures;  // -1: every attempt fails
        std::size_t attempts;
        const char* retryLine;    // the first one; empty: none expected
        const char* failureLine;  // the first one
        const char* error;        // empty: success
        const char* details;
    };
    const Case cases[] = {
        {"always failing, five repeats", Kind::CreateInstance, 5, -1, 6,
         "Retrying create for instance web-1.0-instance (attempt 1/5)",
         "Failed to create instance web-1.0-instance: failed to create instance: boom (will retry)",
         "failed after 6 attempts: failed to create instance: boom", ""},
        {"no repeats", Kind::DeleteInstance, 0, -1, 1, "", "",
         "failed after 1 attempts: failed to delete instance: boom", ""},
        {"fails twice, then succeeds", Kind::DeleteInstance, 5, 2, 3,
         "Retrying delete for instance web-1.0-instance (attempt 1/5)",
         "Failed to delete instance web-1.0-instance: failed to delete instance: boom (will retry)", "",
         "Successfully deleted instance web-1.0-instance"},
        {"app always failing", Kind::App, 2, -1, 3, "Retrying app update (attempt 1/2)",
         "Failed to update app: failed to create application: boom (will retry)",
         "failed after 3 attempts: failed to create application: boom", ""},
        {"app succeeds at once", Kind::App, 5, 0, 1, "", "", "", "Successfully updated application web"},
        {"instance created at the second attempt", Kind::CreateInstance, 1, 1, 2,
         "Retrying create for instance web-1.0-instance (attempt 1/1)",
         "Failed to create instance web-1.0-instance: failed to create instance: boom (will retry)", "",
         "Successfully created instance web-1.0-instance"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.platform->outcome = failFirst(c.failures);
        auto s = f.strategy(testing::fastConfig(c.maxRetries));
        const ActionResult r = runOne(f, s, c.kind);

        EXPECT_EQ(f.platform->calls().size(), c.attempts);
        // The first attempt is not a repeat; three attempts give two lines of each sort.
        const std::size_t repeats = c.attempts - 1;
        const auto retries = f.log->with("Retrying");
        const auto failures = f.log->with("(will retry)");
        // Fatal checks, because front() and back() below need these lines to exist.
        ASSERT_EQ(retries.size(), repeats);
        ASSERT_EQ(failures.size(), repeats);
        if (repeats > 0) {
            EXPECT_EQ(retries.front(), p + c.retryLine);
            EXPECT_EQ(failures.front(), p + c.failureLine);
            // Numbered 1/N .. k/N.
            EXPECT_NE(retries.back().find("attempt " + std::to_string(repeats) + "/"), std::string::npos);
        }
        EXPECT_EQ(r.Success, *c.error == '\0');
        EXPECT_EQ(r.Error ? r.Error->text() : "", c.error);
        EXPECT_EQ(r.Details, c.details);
        EXPECT_EQ(r.Target, c.kind == Kind::App ? "web" : testing::kInstanceName);
        // Only a lower bound, so a slow machine cannot break it: five repeats must take at least 5
        // ms.
        EXPECT_GE(r.Duration, repeats * 1ms) << "every repeat waits RetryDelay";
    }
}

// The error is wrapped twice on its way out, once with the step that failed and once with the
// number of attempts. is() must still find the original through both, so that callers need not
// compare texts.
TEST(ActionRetry, FinalErrorKeepsTheRepositoryErrorAsCause) {
    Fixture f;
    const auto cause = support::Error::make("quota exceeded");
    f.platform->outcome = [&](const PlatformCall&) -> support::Status { return support::fail(cause); };
    auto s = f.strategy(testing::fastConfig(1));
    const ActionResult r = runOne(f, s, Kind::App);
    ASSERT_TRUE(r.Error);
    EXPECT_TRUE(r.Error->is(cause));
}

// One repeat gives two attempts, both failing before any request is made. The log line takes its
// verb from the `op` argument, "create", while the error names the action's type, UPDATE.
TEST(ActionRetry, UnsupportedInstanceTypeIsRepeatedWithoutCallingThePlatform) {
    Fixture f;
    auto s = f.strategy(testing::fastConfig(1));
    const ActionResult r =
        s.executeInstanceActionWithRetry(Context::Background(), testing::instanceAction(ActionUpdate, site(1)), "create", f.cfg);
    EXPECT_EQ(r.Error->text(), "failed after 2 attempts: unsupported action type: UPDATE");
    EXPECT_EQ(r.Type, "UPDATE");
    EXPECT_TRUE(f.platform->calls().empty());
    EXPECT_EQ(f.log->with("Failed to create instance web-1.0-instance: unsupported action type: UPDATE (will retry)").size(), 1u);
}

// The four blocks end the context at different moments: before the first attempt, as the wait
// begins, from another thread, and by deadline. Each expects the context's own error.
TEST(ActionRetry, EndedContextEndsTheActionAtOnce) {
    const auto slow = StrategyConfig{5, 5min, true, 10s};  // a wait that must never be sat out
    {
        SCOPED_TRACE("ended before the first attempt: nothing is called");
        Fixture f;
        auto ctx = Context::Background().WithCancel();
        ctx.cancel();
        auto s = f.strategy(slow);
        const ActionResult r = runOne(f, s, Kind::CreateInstance, ctx);
        EXPECT_TRUE(f.platform->calls().empty());
        // No "failed after n attempts" prefix: the context ended the action, not the count of
        // attempts.
        EXPECT_EQ(r.Error->text(), "context canceled");
        EXPECT_FALSE(r.Success);
    }
    {
        SCOPED_TRACE("cancelled as the wait begins: the context's error alone");
        Fixture f;
        auto ctx = Context::Background().WithCancel();
        f.platform->outcome = failFirst(-1);
        // The "Retrying" line comes after the first failure and before the second attempt, so
        // cancelling from inside the logger hits that point without a timer or another thread.
        struct CancelOnRetry final : support::Logger {
            // Copies of a Context share their cancellation: ending this copy also ends the `ctx`
            // given to runOne.
            explicit CancelOnRetry(Context c) : ctx(std::move(c)) {}
            Context ctx;
            void Printf(std::string_view line) override {
                if (line.find("Retrying") != std::string_view::npos) ctx.cancel();
            }
        };
        auto logger = std::make_shared<CancelOnRetry>(ctx);
        // Built directly, since f.strategy() would pass the fixture's log instead of this logger.
        RecreateStrategy s(f.platform, f.platform, slow, logger);
        const ActionResult r = runOne(f, s, Kind::App, ctx);
        EXPECT_EQ(f.platform->calls().size(), 1u);
        EXPECT_TRUE(r.Error->is(Context::Canceled()));
        EXPECT_EQ(r.Error->text(), "context canceled");
        // Far below the five-minute delay, so passing shows that the wait was cut short, with
        // ample room for a slow machine.
        EXPECT_LT(r.Duration, 5s);
    }
    {
        SCOPED_TRACE("cancelled from another thread during the wait");
        Fixture f;
        auto ctx = Context::Background().WithCancel();
        f.platform->outcome = failFirst(-1);
        auto s = f.strategy(slow);
        // The first call fails at once, so 20 ms later the action should be in its wait. The
        // jthread joins at the end of the block, before the `ctx` and `f` declared above it are
        // destroyed.
        std::jthread canceller([&] {
            std::this_thread::sleep_for(20ms);
            ctx.cancel();
        });
        const ActionResult r = runOne(f, s, Kind::DeleteInstance, ctx);
        EXPECT_EQ(r.Error->text(), "context canceled");
        EXPECT_LT(r.Duration, 5s);
    }
    {
        SCOPED_TRACE("deadline during the wait");
        Fixture f;
        f.platform->outcome = failFirst(-1);
        auto s = f.strategy(slow);
        // The 30 ms run out during the first wait, so the text is the deadline's and not that of a
        // cancellation.
        const ActionResult r = runOne(f, s, Kind::CreateInstance, Context::Background().WithTimeout(30ms));
        EXPECT_EQ(r.Error->text(), "context deadline exceeded");
        EXPECT_LT(r.Duration, 5s);
    }
}

// The caller's context is cancelled from within the platform call. The context the repository
// received must stay live, and the answer that follows must count as a success instead of being
// replaced by "context canceled".
TEST(ActionRetry, RequestInFlightFinishesWhenTheCallerIsInterrupted) {
    Fixture f;
    auto ctx = Context::Background().WithCancel();
    // Starts as true so that the check below also fails if the hook never runs.
    bool callCtxEnded = true;
    f.platform->during = [&](const PlatformCall&, const Context& callCtx) {
        ctx.cancel();
        callCtxEnded = callCtx.done();
    };
    auto s = f.strategy();
    const ActionResult r = runOne(f, s, Kind::CreateInstance, ctx);
    EXPECT_FALSE(callCtxEnded);
    EXPECT_TRUE(r.Success) << "the outcome of a request already sent is kept";
}

// Calls the single steps without the retry loop, so their errors carry one prefix and no number of
// attempts.
TEST(ActionRecords, InstanceCreationAndDeletion) {
    Fixture f;
    auto s = f.strategy();
    // A site written out by hand: the region, cloudlet and flavor in the recorded call can be
    // traced to the action's target.
    auto action = testing::instanceAction(ActionCreate, {"US", "operator-b", "site-9", "large"});
    ASSERT_TRUE(s.createInstance(Context::Background(), action, f.cfg));
    // Takes the create action as it is: deleteInstance reads only the target and key and ignores
    // the type.
    ASSERT_TRUE(s.deleteInstance(Context::Background(), action));

    const auto calls = f.platform->calls();
    ASSERT_EQ(calls.size(), 2u);
    domain::AppInstance want;
    want.Key = {"acme", "web-1.0-instance", {"operator-b", "site-9"}};
    want.AppKey = {"acme", "web", "1.0"};
    want.Flavor.Name = "large";
    EXPECT_EQ(calls[0].inst, want);
    EXPECT_EQ(calls[0].region, "US");
    EXPECT_EQ(calls[1].line(), "DeleteAppInstance web-1.0-instance@operator-b/site-9 US");
    // One line for two calls, because only the creation logs its success.
    EXPECT_EQ(f.log->lines(), Lines{"[RecreateStrategy] Successfully created instance: web-1.0-instance on operator-b:site-9"});

    f.platform->outcome = failFirst(-1);
    EXPECT_EQ(s.createInstance(Context::Background(), action, f.cfg).error().text(), "failed to create instance: boom");
    EXPECT_EQ(s.deleteInstance(Context::Background(), action).error().text(), "failed to delete instance: boom");
}

// Compares the whole record sent for each kind of app. An image that is given becomes the image
// path, and without one the default path is sent for Docker as for Kubernetes. Both a missing
// network and one without rules give no outbound connections.
TEST(ActionRecords, ApplicationByKindAndNetwork) {
    // The first rule's ports differ, so swapping them in the conversion would show. The expected
    // records list their fields in another order: {"tcp", 80, 443} here becomes {443, 80, "tcp"}
    // there.
    config::NetworkConfig twoRules{{{"tcp", 80, 443, "0.0.0.0/0"}, {"udp", 53, 53, "10.0.0.0/8"}}};
    struct Case {
        const char* name;
        bool docker;
        std::string image;
        std::optional<config::NetworkConfig> network;
        const char* deployment;
        std::string imagePath;
        std::vector<domain::SecurityRule> rules;
    };
    // clang-format off
    const Case cases[] = {
        {"kubernetes", false, "", std::nullopt, "kubernetes", std::string(config::kDefaultImagePath), {}},
        {"docker with image", true, "ghcr.io/acme/web:2", config::NetworkConfig{}, "docker", "ghcr.io/acme/web:2", {}},
        {"docker without image", true, "", twoRules, "docker", std::string(config::kDefaultImagePath),
         {{443, 80, "tcp", "0.0.0.0/0"}, {53, 53, "udp", "10.0.0.0/8"}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The first template carries the "medium" expected below as the default flavor. The region
        // sent comes from the plan's desired state instead.
        f.cfg.Spec.InfraTemplate = {{"EU", "operator-a", "site-1", "medium"}, site(2)};
        if (c.docker) {
            // The fixture starts out with a Kubernetes app, which is removed so that the Docker
            // app is the only one configured.
            f.cfg.Spec.K8sApp.reset();
            f.cfg.Spec.DockerApp = config::DockerApp{"", c.image};
        }
        f.cfg.Spec.Network = c.network;
        auto s = f.strategy();
        // An update on purpose of coverage: createApplication does not look at the type and sends
        // the full record here too.
        auto plan = testing::planOf(ActionUpdate, {});
        ASSERT_TRUE(s.createApplication(Context::Background(), plan->AppAction, f.cfg, "kind: Pod\n"));

        const auto calls = f.platform->calls();
        ASSERT_EQ(calls.size(), 1u);
        domain::App want;
        want.Key = {"acme", "web", "1.0"};
        want.Deployment = c.deployment;
        want.ImagePath = c.imagePath;
        want.AllowServerless = true;
        want.DefaultFlavor.Name = "medium";
        want.ServerlessConfig = support::Value{support::Value::Object{}};
        want.DeploymentGenerator = "kubernetes-basic";
        want.DeploymentManifest = "kind: Pod\n";
        want.RequiredOutboundConnections = c.rules;
        EXPECT_EQ(calls[0].app, want);
        EXPECT_EQ(calls[0].region, "EU");
        EXPECT_EQ(f.log->lines(), Lines{"[RecreateStrategy] Successfully created application: acme/web version 1.0"});
    }
}

// Holds each call until five have been in flight together (or a while has passed).
void holdUntilFive(FakePlatform& platform) {
    platform.during = [&platform](const PlatformCall&, const Context&) {
        platform.awaitInFlight(5);
        // Leaves time for a sixth call to show up in flight if the gate were to let one through.
        std::this_thread::sleep_for(2ms);
    };
}

// Sites 3 and 8 fail with retries off, so exactly the slots 2 and 7 must hold failures. Each slot
// is also checked for its cloudlet name, which would expose results stored in the order of
// completion.
TEST(ActionList, TwelveInParallelStayBehindTheGateOfFiveInPlanOrder) {
    Fixture f;
    holdUntilFive(*f.platform);
    f.platform->outcome = [](const PlatformCall& c) -> support::Status {
        if (c.what.ends_with("/site-3") || c.what.ends_with("/site-8")) return support::fail("boom");
        return {};
    };
    std::vector<InstanceAction> actions;
    for (int i = 1; i <= 12; ++i) actions.push_back(testing::instanceAction(ActionCreate, site(i)));
    auto s = f.strategy(testing::fastConfig(0));
    const auto results = s.executeInstanceActionsWithRetry(Context::Background(), actions, "create", f.cfg);

    // Exactly five: more would mean that the gate leaks, fewer that the actions did not overlap.
    EXPECT_EQ(f.platform->maxInFlight(), 5);
    ASSERT_EQ(results.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].Instance->CloudletName, "site-" + std::to_string(i + 1));
        EXPECT_EQ(results[i].Success, i != 2 && i != 7);
    }
    // Several thread ids show that the work was spread out, and the caller's own must not be among
    // them. The exact number is left open.
    std::set<std::thread::id> threads;
    for (const auto& c : f.platform->calls()) threads.insert(c.thread);
    EXPECT_GT(threads.size(), 1u);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

// In both cases the calls must stay on the caller's thread. That makes their order fixed, so the
// second block can compare the platform's lines one by one.
TEST(ActionList, OneActionOrParallelOffRunsOnTheCallersThreadInOrder) {
    {
        SCOPED_TRACE("one action, parallel on");
        Fixture f;
        auto s = f.strategy();
        const auto results = s.executeInstanceActionsWithRetry(
            Context::Background(), {testing::instanceAction(ActionDelete, site(1))}, "delete", f.cfg);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_TRUE(results[0].Success);
        EXPECT_EQ(f.platform->calls().at(0).thread, std::this_thread::get_id());
    }
    {
        SCOPED_TRACE("parallel off: a failure of the first does not stop the others");
        Fixture f;
        f.platform->outcome = FakePlatform::failing("CreateAppInstance", 1, "boom");
        // With no retries, the one scripted failure is final for the first site, and the list must
        // still go on to the other two.
        auto s = f.strategy(testing::fastConfig(0, false));
        std::vector<InstanceAction> actions;
        for (int i = 1; i <= 3; ++i) actions.push_back(testing::instanceAction(ActionCreate, site(i)));
        const auto results = s.executeInstanceActionsWithRetry(Context::Background(), actions, "create", f.cfg);
        EXPECT_EQ(f.platform->lines(), (Lines{"CreateAppInstance " + kInst + "1 EU",
                                              "CreateAppInstance " + kInst + "2 EU",
                                              "CreateAppInstance " + kInst + "3 EU"}));
        EXPECT_EQ(f.platform->maxInFlight(), 1);
        for (const auto& c : f.platform->calls()) EXPECT_EQ(c.thread, std::this_thread::get_id());
        EXPECT_FALSE(results[0].Success);
        EXPECT_TRUE(results[1].Success);
        EXPECT_TRUE(results[2].Success);
    }
}

// Seven actions meet a gate of five. The five in flight cancel the shared context and still finish
// as successes, while the remaining two must end with the context's error without reaching the
// platform.
TEST(ActionList, InterruptedWhileFiveAreInFlight) {
    Fixture f;
    auto ctx = Context::Background().WithCancel();
    f.platform->during = [&](const PlatformCall&, const Context&) {
        // The wait has to come before the cancellation: if the first call cancelled at once, the
        // other four might never start.
        f.platform->awaitInFlight(5);
        ctx.cancel();
    };
    std::vector<InstanceAction> actions;
    for (int i = 1; i <= 7; ++i) actions.push_back(testing::instanceAction(ActionCreate, site(i)));
    auto s = f.strategy(StrategyConfig{5, 5min, true, 10s});
    const auto results = s.executeInstanceActionsWithRetry(ctx, actions, "create", f.cfg);

    EXPECT_EQ(f.platform->calls().size(), 5u) << "no action starts after the end";
    // Successes are counted rather than looked up by index, because which five actions start first
    // is not fixed.
    int finished = 0;
    for (const auto& r : results) {
        if (r.Success) {
            ++finished;
        } else {
            EXPECT_EQ(r.Error->text(), "context canceled");
        }
    }
    EXPECT_EQ(finished, 5) << "the requests in flight finish";
}

}  // namespace
}  // namespace orvane::apply
