/*
 * Runs the blue-green strategy against a fake platform, mostly through the resource manager, so
 * that the rollback is exercised too. `release` builds a plan in which 1.0 replaces 0.9; the
 * Release fixture answers the platform's calls and passes the successful ones to Records. Most
 * tests then compare what Records holds with the complete set of one version, so that a leftover
 * shows as well as a missing piece. Tests steer a run through the hooks `fault`, `state` and
 * `during`, which have to be set before `apply` is called.
 */
#include "internal/core/apply/strategy_blue_green.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "internal/core/apply/fake_platform_test_util.hpp"
#include "internal/core/apply/manager.hpp"

namespace orvane::apply {
namespace {

using namespace testing;
using support::Context;

// Version 1.0 of the helpers' plan replaces version 0.9, which runs on the same sites.
std::shared_ptr<DeploymentPlan> release(int sites) {
    auto plan = planOf("CREATE", onSites("CREATE", sites));
    // A copy, so that setting the old version number leaves the new app's desired state alone.
    auto oldApp = std::make_shared<AppState>(*plan->AppAction.Desired);
    oldApp->Version = "0.9";
    auto record = std::make_shared<domain::App>();
    record->Key = {"acme", "web", "0.9"};
    record->DeploymentManifest = "old";
    // Current is a separate copy too: Exists and Record are set on it without touching Desired.
    auto current = std::make_shared<AppState>(*oldApp);
    current->Exists = true;
    current->Record = record;
    SupersededVersion old;
    old.App.Type = ActionDelete;
    old.App.Desired = oldApp;
    old.App.Current = current;
    old.App.Reason = "superseded by 1.0";
    for (int i = 1; i <= sites; ++i) {
        InstanceAction a = instanceAction(ActionDelete, site(i));
        // Records reads the version out of this name, so it has to keep the form
        // "web-<version>-instance".
        a.InstanceName = "web-0.9-instance";
        auto inst = std::make_shared<domain::AppInstance>();
        inst->Key = {"acme", a.InstanceName, {"operator-a", a.Target.CloudletName}};
        inst->AppKey = record->Key;
        inst->Flavor.Name = "small";
        auto state = std::make_shared<InstanceState>(*a.Desired);
        state->Name = a.InstanceName;
        state->AppVersion = "0.9";
        state->Record = inst;
        a.Current = state;
        old.Instances.push_back(a);
    }
    plan->Superseded.push_back(old);
    return plan;
}

// The records a platform holds, kept up to date from the calls that succeed.
class Records {
public:
    // Starts with the old version complete and nothing of the new one, as the platform stands
    // before a release.
    explicit Records(int sites) {
        held_.insert("app 0.9");
        for (int i = 1; i <= sites; ++i) held_.insert("0.9@" + std::to_string(i));
    }
    void apply(const PlatformCall& c) {
        // Instance calls run in parallel, so the set is changed under the lock.
        std::lock_guard lock(mu_);
        if (c.op == "CreateApp") held_.insert("app " + c.app->Key.Version);
        if (c.op == "DeleteApp") held_.erase("app " + c.what.substr(c.what.rfind('/') + 1));
        // Turns a call's text into a key such as "0.9@2". The site is what follows the last dash,
        // "2" for "site-2". The version starts after the four characters of "web-": in
        // "web-0.9-instance" the suffix is found at 7, and 7 - 4 = 3 characters give "0.9". It is
        // a lambda because app calls have another form and must not be read this way.
        const auto inst = [&] {
            const std::string site = c.what.substr(c.what.rfind('-') + 1);
            const std::string version = c.what.substr(4, c.what.find("-instance") - 4);
            return version + "@" + site;
        };
        if (c.op == "CreateAppInstance") held_.insert(inst());
        if (c.op == "DeleteAppInstance") held_.erase(inst());
    }
    std::set<std::string> held() const {
        std::lock_guard lock(mu_);
        return held_;
    }
    // The complete set for one version: "1.0" with three sites gives "app 1.0", "1.0@1", "1.0@2"
    // and "1.0@3". Equality with held() therefore also shows that nothing of another version is
    // left.
    static std::set<std::string> version(const std::string& v, int sites) {
        std::set<std::string> out{"app " + v};
        for (int i = 1; i <= sites; ++i) out.insert(v + "@" + std::to_string(i));
        return out;
    }

private:
    // Mutable so that the const held() can lock it.
    mutable std::mutex mu_;
    std::set<std::string> held_;
};

// The site list in `cfg`, the starting records and the plans made with kSites must agree on three
// sites. The platform's hooks capture `this`, so a Release must stay where it was built.
struct Release : Doubles {
    static constexpr int kSites = 3;
    config::OrvaneConfig cfg = k8sConfig({site(1), site(2), site(3)});
    Records records{kSites};
    // Fails the call when it returns an error; unset: every call succeeds.
    std::function<support::Status(const PlatformCall&)> fault;
    std::function<std::string(const domain::AppInstanceKey&)> state = [](const auto&) { return "Ready"; };

    Release() {
        cfg.Spec.DeploymentStrategy = "blue-green";
        platform->outcome = [this](const PlatformCall& c) -> support::Status {
            // The fault is asked first, so a refused call leaves the records unchanged. It is
            // looked up at each call, which lets a test set it after construction.
            if (fault) {
                if (auto st = fault(c); !st) return st;
            }
            records.apply(c);
            return {};
        };
        // Answers for whatever key is asked, without looking at the records; `state` alone decides
        // what the wait sees.
        platform->showInstance = [this](const std::string&, const domain::AppInstanceKey& k)
            -> support::Result<domain::AppInstance> {
            domain::AppInstance i;
            i.Key = k;
            i.State = state(k);
            return i;
        };
    }

    Applied apply(std::shared_ptr<const DeploymentPlan> plan, const Context& ctx = Context::Background()) {
        auto manager = NewResourceManager(platform, platform,
                                          {WithLogger(log), [](ResourceManagerOptions& o) {
                                               // No repeats, so a call refused once is a failure at
                                               // once. The timeout is set after this assignment,
                                               // which would otherwise overwrite it.
                                               o.StrategyConfig = fastConfig(0);
                                               o.StrategyConfig.HealthCheckTimeout = std::chrono::seconds(5);
                                           }});
        return manager->ApplyDeployment(ctx, std::move(plan), cfg, "manifest");
    }
};

TEST(BlueGreenStrategy, TheOldVersionGoesOnlyOnceTheNewOneIsUp) {
    Release r;
    const Applied a = r.apply(release(Release::kSites));
    ASSERT_FALSE(a.error) << a.error->text();
    EXPECT_EQ(r.records.held(), Records::version("1.0", Release::kSites));
    const Lines calls = r.platform->lines();
    // One app and three instances created, three instances and one app deleted: 1 + 3 + 3 + 1 = 8.
    // It is an assertion because the loops below index into the list.
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls.front(), "CreateApp acme/web/1.0 EU");
    // Creations run in parallel, so the order of sites is not fixed; the check is on the kind of
    // call and the version.
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(calls[i].starts_with("CreateAppInstance web-1.0-instance@")) << calls[i];
    for (int i = 4; i <= 6; ++i) EXPECT_TRUE(calls[i].starts_with("DeleteAppInstance web-0.9-instance@")) << calls[i];
    EXPECT_EQ(calls.back(), "DeleteApp acme/web/0.9 EU");
    const ActionResult& last = a.result.CompletedActions.back();
    EXPECT_EQ(last.Type, "DELETE");
    EXPECT_EQ(last.AppVersion, "0.9");
    EXPECT_EQ(r.log->with("[BlueGreenStrategy] Phase 3 complete"), Lines{"[BlueGreenStrategy] Phase 3 complete: 3 instances ready"});
    EXPECT_TRUE(r.log->with("[RecreateStrategy]").empty());
}

TEST(BlueGreenStrategy, CreatesFiveAtATime) {
    Release r;
    auto plan = release(7);
    // The fixture's configuration names three sites, while this plan has seven. The records still
    // start with three, so this test does not compare them.
    r.cfg.Spec.InfraTemplate.clear();
    for (int i = 1; i <= 7; ++i) r.cfg.Spec.InfraTemplate.push_back(site(i));
    r.platform->during = [&](const PlatformCall& c, const Context&) {
        // Holds creations back until five are in flight, so the peak does not hang on timing.
        // Seven sites leave room to exceed five if the limit did not hold.
        if (c.op == "CreateAppInstance") r.platform->awaitInFlight(5);
    };
    ASSERT_FALSE(r.apply(plan).error);
    EXPECT_EQ(r.platform->maxInFlight(), 5);
}

// Whatever call fails, and however the run ends, the platform holds one whole version after it:
// before the old one is touched the new one goes, after it the old one comes back.
TEST(BlueGreenStrategy, AFailureAtAnyCallLeavesExactlyTheOldVersion) {
    const struct {
        const char* name;
        const char* op;
        int nth;
    } cases[] = {
        {"the new app", "CreateApp", 1},
        {"a new instance", "CreateAppInstance", 2},
        {"an old instance", "DeleteAppInstance", 2},
        {"the old app", "DeleteApp", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Release r;
        // Matches one call by kind and count. When the first DeleteApp, the one for 0.9, is
        // refused, the rollback's DeleteApp for 1.0 is the second and succeeds.
        r.fault = [&](const PlatformCall& call) -> support::Status {
            // The rollback's own calls get through: they are made on the next of each kind.
            if (call.op == c.op && call.nth == c.nth) return support::fail("refused");
            return {};
        };
        const Applied a = r.apply(release(Release::kSites));
        ASSERT_TRUE(a.error);
        EXPECT_EQ(r.records.held(), Records::version("0.9", Release::kSites));
        EXPECT_TRUE(a.result.RollbackSuccess);
    }
}

TEST(BlueGreenStrategy, AnInstanceThatWillNotBeReadyLeavesTheOldVersionUntouched) {
    Release r;
    r.state = [](const domain::AppInstanceKey& k) {
        // The name is tested as well as the site, so only the new instance on site-2 reports the
        // error.
        return k.CloudletKey.Name == "site-2" && k.Name == "web-1.0-instance" ? "CreateError" : "Ready";
    };
    const Applied a = r.apply(release(Release::kSites));
    ASSERT_TRUE(a.error);
    EXPECT_TRUE(a.error->text().starts_with("health check failed: ")) << a.error->text();
    EXPECT_EQ(r.records.held(), Records::version("0.9", Release::kSites));
    // Stricter than the records, which would look the same if old instances had been deleted and
    // put back: no call may name 0.9 at all.
    for (const auto& l : r.platform->lines()) EXPECT_EQ(l.find("0.9"), std::string::npos) << l;
}

TEST(BlueGreenStrategy, AnInterruptWhileOldInstancesGoPutsThemBack) {
    Release r;
    auto ctx = Context::Background().WithCancel();
    r.platform->during = [&](const PlatformCall& c, const Context&) {
        // Cancels from within the first deletion, while that call is still in flight.
        if (c.op == "DeleteAppInstance" && c.nth == 1) ctx.cancel();
    };
    const Applied a = r.apply(release(Release::kSites), ctx);
    ASSERT_TRUE(a.error);
    EXPECT_EQ(r.records.held(), Records::version("0.9", Release::kSites));
    ASSERT_TRUE(a.result.Rollback);
    // Deletions already sent finish; none starts after the signal.
    Lines deleted;
    for (const auto& done : a.result.CompletedActions)
        if (done.Type == ActionDelete) deleted.push_back("instance web-0.9-instance on operator-a/" + done.Instance->CloudletName + " (EU)");
    // Without this the loop below could pass by checking nothing.
    EXPECT_FALSE(deleted.empty());
    // Deletions cut by the signal have an unknown outcome: those are put back, or found there.
    for (const auto& d : deleted) EXPECT_THAT(a.result.Rollback->Restored, ::testing::Contains(d));
    EXPECT_TRUE(r.log->with("Phase 5").empty());
}

TEST(BlueGreenStrategy, EstimateCountsTheWaitAndTheRetirement) {
    const auto platform = std::make_shared<FakePlatform>();
    // The strategy is built directly, without a manager. The null logger is allowed, since logf
    // checks it before use.
    const BlueGreenStrategy s(platform, platform, fastConfig(5), nullptr);
    using namespace std::chrono_literals;
    // 30s app, 120s creations, 5m wait, 30s deletions, 15s old app, 5 x 1ms repeats.
    EXPECT_EQ(s.EstimateDuration(*release(3)), 30s + 120s + 5min + 30s + 15s + 5ms);
    auto plan = release(3);
    // With the app's action turned into an update the same plan is refused, as the strategy needs
    // a new version.
    plan->AppAction.Type = ActionUpdate;
    EXPECT_FALSE(s.Validate(*plan));
}

}  // namespace
}  // namespace orvane::apply
