/*
 * Checks the removal of a deployment from planning to execution against in-memory fakes. The
 * planning tests feed canned query answers to PlanDestroy and compare the actions, the summary and
 * the number of queries. The run tests build a plan directly, pass it to ExecuteDestroy and look
 * at the recorded platform calls, the result, the log and what the watcher was told. Together they
 * pin the order of instances before apps, the repeats, and what is reported as left after a
 * failure or a cancelled context.
 */
#include "internal/core/apply/destroy.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "internal/core/apply/fake_platform_test_util.hpp"
#include "internal/core/apply/fake_repos_test_util.hpp"
#include "internal/core/domain/errors.hpp"

namespace orvane::apply {
namespace {

using namespace std::chrono_literals;
using support::Context;
using testing::FakeApps;
using testing::FakeInstances;
using testing::FakePlatform;
using testing::PlatformCall;
using testing::kInst;
using testing::site;
using Lines = std::vector<std::string>;

// The defaults match the app of k8sConfig, so such an instance is planned for deletion. Another
// app or version makes it one that the file does not own.
domain::AppInstance instanceOf(const config::InfraTemplate& t, std::string app = "web", std::string version = "1.0") {
    domain::AppInstance i;
    i.Key = {"acme", testing::kInstanceName, {t.CloudletOrg, t.CloudletName}};
    i.AppKey = {"acme", std::move(app), std::move(version)};
    i.Flavor = {t.FlavorName};
    return i;
}

support::Result<domain::App> appThere(const Context&) {
    domain::App a;
    a.Key = {"acme", "web", "1.0"};
    return a;
}

// The summary without its first line, which holds the time of planning.
std::string body(const DestroyPlan& p) {
    const std::string s = p.GenerateSummary();
    return s.substr(s.find('\n') + 1);
}

// Spelled out apart from kSummaryRule, so a change to that rule makes the summary comparison fail.
const std::string kRule(50, '-');

// Covers the three outcomes for an instance: site-1 runs the file's app, site-2 has no answer set
// and counts as not found, and site-3 runs api 2.0.
TEST(DestroyPlanning, DeletesOnlyWhatTheFileDeclaresAndFinds) {
    FakeApps apps;
    apps.answer = appThere;
    FakeInstances instances;
    instances.answers.emplace("site-1", instanceOf(site(1)));
    instances.answers.emplace("site-3", instanceOf(site(3), "api", "2.0"));
    // site-1 listed twice holds one instance.
    auto cfg = testing::k8sConfig({site(1), site(2), site(3), site(1)});
    // The braces set DryRun, the first option. It only marks the plan: the queries are made and
    // the deletions counted as usual.
    auto plan = PlanDestroy(Context::Background(), apps, instances, cfg, {true});
    ASSERT_TRUE(plan) << plan.error().text();
    EXPECT_EQ(plan->TotalActions, 2);
    EXPECT_TRUE(plan->GenerateSummary().starts_with("Destroy plan for 'web' (created: "));
    EXPECT_NE(plan->GenerateSummary().find(", dry-run: true)\n"), std::string::npos);
    EXPECT_EQ(body(*plan), kRule + "\n" +
                               "Instance 'web-1.0-instance' on 'site-1': DELETE - Instance will be destroyed\n"
                               "Instance 'web-1.0-instance' on 'site-2': NONE - Instance does not exist\n"
                               "Instance 'web-1.0-instance' on 'site-3': NONE - Instance runs api 2.0, not this file's app: left alone\n"
                               "Application 'web': DELETE - Application will be destroyed\n" +
                               kRule + "\nTotal actions: 2\n");
    // All sites share one region, hence one app query. The four listed sites hold three distinct
    // ones, hence three instance queries.
    ASSERT_EQ(apps.calls().size(), 1u);
    EXPECT_EQ(instances.calls().size(), 3u);
}

TEST(DestroyPlanning, OneAppPerRegionNamedWhenTheSitesSpanSeveral) {
    FakeApps apps;
    apps.answer = appThere;
    FakeInstances instances;
    // EU comes up twice but is queried once, and the regions keep the order of their first
    // appearance: EU, then US.
    auto cfg = testing::k8sConfig({site(1, "EU"), site(2, "US"), site(3, "EU")});
    auto plan = PlanDestroy(Context::Background(), apps, instances, cfg);
    ASSERT_TRUE(plan);
    Lines regions;
    for (const auto& c : apps.calls()) regions.push_back(c.region);
    EXPECT_EQ(regions, (Lines{"EU", "US"}));
    const std::string s = body(*plan);
    EXPECT_NE(s.find("Application 'web' in 'EU': DELETE - Application will be destroyed\n"
                     "Application 'web' in 'US': DELETE - Application will be destroyed\n"),
              std::string::npos)
        << s;
    // No instance answers are set, so both deletions counted are apps.
    EXPECT_EQ(plan->TotalActions, 2);
}

TEST(DestroyPlanning, NothingThereAndFailedQueries) {
    struct Case {
        const char* name;
        const char* appError;       // empty: the app exists
        const char* instanceError;  // empty: not found
        const char* error;          // empty: planning succeeds
        std::int64_t total;
    };
    // In the first two cases both lookups count as absent, so planning succeeds with nothing to
    // do. In the last two a real failure has to come back wrapped with the step that failed.
    const Case cases[] = {
        {"nothing there", "app not found", "", "", 0},
        {"a 404 text is absent too", "ShowApp failed with status 404", "", "", 0},
        {"app query fails", "service unavailable", "", "failed to query current app state: service unavailable", 0},
        {"instance query fails", "", "connection reset",
         "failed to query current instance state: connection reset", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApps apps;
        const std::string appError = c.appError;
        if (!appError.empty())
            apps.answer = [&](const Context&) -> support::Result<domain::App> { return support::fail(appError); };
        else
            apps.answer = appThere;
        FakeInstances instances;
        // Testing the first character tells an empty text from a message; without an entry the
        // fake reports the instance as not found.
        if (*c.instanceError) instances.answers.emplace("site-1", support::fail(std::string(c.instanceError)));
        auto plan = PlanDestroy(Context::Background(), apps, instances, testing::k8sConfig({site(1)}));
        if (*c.error) {
            ASSERT_FALSE(plan);
            EXPECT_EQ(plan.error().text(), c.error);
            continue;
        }
        ASSERT_TRUE(plan) << plan.error().text();
        EXPECT_EQ(plan->TotalActions, c.total);
    }
}

// A plan deleting the app and the instance on each of sites 1..n.
DestroyPlan deletionOf(int n) {
    // The deployment helper is reused for its actions. They carry no Current record, which is
    // enough because the run reads only Type, InstanceName, Target and Desired.
    auto deployment = testing::planOf(ActionDelete, testing::onSites(ActionDelete, n));
    DestroyPlan p;
    p.ConfigName = "web";
    p.InstanceActions = deployment->InstanceActions;
    p.AppActions = {deployment->AppAction};
    p.TotalActions = n + 1;
    return p;
}

// Shared setup of the run tests. The watcher may be called from the deleting threads, so seen is
// filled under mu; the tests read it after destroy has returned.
struct Removal : testing::Doubles {
    std::mutex mu;
    std::vector<Lines> seen;  // what the watcher was told, in order

    DestroyResult destroy(const DestroyPlan& plan, StrategyConfig retries = testing::fastConfig(2),
                          const Context& ctx = Context::Background()) {
        DestroyOptions opts{retries, log, [this](const Lines& left) {
                                std::lock_guard lock(mu);
                                seen.push_back(left);
                            }};
        // One fake serves as both repositories, so app and instance calls land in a single ordered
        // list, which lets a test check that the app went last.
        return ExecuteDestroy(ctx, *platform, *platform, plan, opts);
    }
};

TEST(DestroyRun, InstancesFiveAtATimeThenTheApp) {
    Removal r;
    // Holding each call for a moment makes the deletions overlap; otherwise each could end before
    // the next began and the lower bound of 2 would not be reached.
    r.platform->during = [](const PlatformCall&, const Context&) { std::this_thread::sleep_for(5ms); };
    auto res = r.destroy(deletionOf(12));
    ASSERT_TRUE(res.Success) << res.Error->text();
    EXPECT_LE(r.platform->maxInFlight(), 5);
    EXPECT_GE(r.platform->maxInFlight(), 2);
    auto lines = r.platform->lines();
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines.back(), "DeleteApp acme/web/1.0 EU") << "the app goes once no instance is left";
    ASSERT_EQ(res.CompletedActions.size(), 13u);
    // The deletions may finish in any order, yet the results have to be listed as planned.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(res.CompletedActions[i].Instance->CloudletName, "site-" + std::to_string(i + 1));
    EXPECT_EQ(res.CompletedActions.back().Target, "web");
    EXPECT_TRUE(res.Left.empty());
    // One call at the start with all 13 names, then one for each of the 13 deletions.
    ASSERT_EQ(r.seen.size(), 14u);
    EXPECT_EQ(r.seen[0].size(), 13u) << "everything, before the first deletion";
    EXPECT_EQ(r.seen.back(), Lines{});
    EXPECT_EQ(r.log->with("Successfully deleted application").at(0),
              "[Destroy] Successfully deleted application: acme/web version 1.0 in EU");
}

TEST(DestroyRun, RepeatsAFailedDeletionAndCountsNotFoundAsGone) {
    Removal r;
    std::atomic<int> failures{0};
    r.platform->outcome = [&](const PlatformCall& c) -> support::Status {
        // The counter moves only for site-2, as the name is compared first. Its first deletion
        // fails and the repeat succeeds. It is atomic because outcomes are worked out on several
        // threads at once.
        if (c.what == kInst + "2" && failures++ == 0) return support::fail("boom");
        if (c.what == kInst + "3")
            return support::fail(domain::NewDomainError(domain::ErrorCode::RESOURCE_NOT_FOUND, "app instance not found"));
        return {};
    };
    auto res = r.destroy(deletionOf(3));
    ASSERT_TRUE(res.Success) << res.Error->text();
    // Exactly one repeat is logged: the not-found answer for site-3 must not cause another.
    EXPECT_EQ(r.log->with("Retrying"), Lines{"[Destroy] Retrying delete for instance web-1.0-instance (attempt 1/2)"});
    EXPECT_EQ(r.log->with("will retry"),
              Lines{"[Destroy] Failed to delete instance web-1.0-instance: failed to delete instance: boom (will retry)"});
}

TEST(DestroyRun, AnInstanceFailingForGoodKeepsTheAppAndNamesWhatIsLeft) {
    Removal r;
    // Site-2 fails on every attempt. With two repeats allowed that makes three attempts, the
    // number the error text below gives.
    r.platform->outcome = [](const PlatformCall& c) -> support::Status {
        if (c.what == kInst + "2") return support::fail("no capacity");
        return {};
    };
    auto res = r.destroy(deletionOf(3));
    EXPECT_FALSE(res.Success);
    ASSERT_TRUE(res.Error);
    EXPECT_EQ(res.Error->text(),
              "failed to delete instance web-1.0-instance on site-2: failed after 3 attempts: failed to delete instance: no capacity");
    // The app was never tried but is still listed, since Left names all that the plan has not
    // removed.
    EXPECT_EQ(res.Left, (Lines{"instance web-1.0-instance on operator-a/site-2 (EU)", "app acme/web version 1.0 (EU)"}));
    EXPECT_EQ(res.CompletedActions.size(), 2u) << "the other sites are still cleared";
    ASSERT_EQ(res.FailedActions.size(), 1u);
    for (const auto& l : r.platform->lines()) EXPECT_FALSE(l.starts_with("DeleteApp ")) << "the platform would refuse it";
}

TEST(DestroyRun, AnEndedContextStartsNothingNewAndLetsTheCallInFlightFinish) {
    Removal r;
    auto ctx = Context::Background().WithCancel();
    r.platform->during = [&](const PlatformCall& c, const Context& call) {
        // The cancel comes from inside the first deletion, while that request is in flight.
        if (c.nth == 1) ctx.cancel();
        EXPECT_FALSE(call.done()) << "a request already sent is not cut short";
    };
    // Parallel is off, so sites 2 and 3 have not started when the first call cancels the context.
    auto res = r.destroy(deletionOf(3), testing::fastConfig(2, false), ctx);
    EXPECT_FALSE(res.Success);
    ASSERT_TRUE(res.Error);
    EXPECT_TRUE(res.Error->is(Context::Canceled()));
    EXPECT_EQ(r.platform->lines(), Lines{"DeleteAppInstance " + kInst + "1 EU"});
    // Site-1 is missing here because its deletion was allowed to finish and succeeded.
    EXPECT_EQ(res.Left, (Lines{"instance web-1.0-instance on operator-a/site-2 (EU)",
                               "instance web-1.0-instance on operator-a/site-3 (EU)", "app acme/web version 1.0 (EU)"}));
}

}  // namespace
}  // namespace orvane::apply
