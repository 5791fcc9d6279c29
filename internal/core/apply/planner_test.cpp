/*
 * Runs the planner from a configuration to a finished plan, with fake repositories standing in for
 * the platform. The Planning fixture writes a manifest file, builds configurations that point at
 * it and gathers the planner's printed text; a test sets the fakes' answers, plans, then checks
 * actions, reasons, totals, estimate, summary and recorded queries. SideBySide extends it to
 * blue-green and rolling, where other versions of the app are planned for removal. Answers must be
 * set before planning, since the queries run inside it. The fakes keep their recorded calls from
 * one planning to the next, so a test that plans repeatedly must renew them or count from an
 * earlier size.
 */
#include "internal/core/apply/planner.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "internal/core/apply/digest.hpp"
#include "internal/core/apply/fake_repos_test_util.hpp"
#include "internal/core/apply/state_queries.hpp"
#include "internal/support/capture_test_util.hpp"
#include "internal/support/unanswered_error.hpp"

namespace orvane::apply {
namespace {

using support::Context;
using testing::FakeApps;
using testing::FakeInstances;
using Lines = std::vector<std::string>;

// SetUp() writes this text to the manifest file, and tests pass it to storedApp() when the
// platform should hold the same manifest. Equal bytes give equal hashes, so using one constant for
// both sides is what makes an app count as unchanged.
const std::string kManifest = "apiVersion: v1\nkind: Pod\n";
// The line of fifty dashes that frames the body of a summary. It is a std::string so that the
// expected texts can be joined to it with +.
const std::string kRule(50, '-');
// Sites A and B share a region and so share one app action, while C lies in another region. The
// fields are region, organization, cloudlet name and flavor, in that order.
const config::InfraTemplate kSiteA{"EU", "op", "site-a", "small"};
const config::InfraTemplate kSiteB{"EU", "op", "site-b", "small"};
const config::InfraTemplate kSiteC{"US", "op2", "site-c", "large"};

// The app as the platform reports it. Its key must name the same organization, app and version as
// the metadata in k8sFile(), which lists them in another order. The default deployment,
// "kubernetes" in lower case, compares equal to a configuration with a K8sApp.
domain::App storedApp(std::string manifest, std::string deployment = "kubernetes",
                      std::vector<domain::SecurityRule> rules = {}) {
    domain::App a;
    a.Key = {"acme", "demo", "1.0"};
    a.Deployment = std::move(deployment);
    a.DeploymentManifest = std::move(manifest);
    a.RequiredOutboundConnections = std::move(rules);
    return a;
}

// The instance as the platform reports it on a site. Without a flavor it takes the one the site
// asks for and so compares as unchanged; naming another flavor, such as "tiny" where the site says
// "small", makes it an UPDATE.
domain::AppInstance runningOn(const config::InfraTemplate& t, std::string flavor = "") {
    domain::AppInstance i;
    i.Key = {"acme", "demo-1.0-instance", {t.CloudletOrg, t.CloudletName}};
    i.AppKey = {"acme", "demo", "1.0"};
    i.Flavor = {flavor.empty() ? t.FlavorName : flavor};
    i.State = "Ready";
    i.PowerState = "PowerOn";
    return i;
}

// Everything of a plan but its creation time, for comparing two plannings.
std::string withoutFirstLine(const std::string& s) { return s.substr(s.find('\n') + 1); }

// GoogleTest builds a new fixture object for each test, so the fakes and the collected output
// start out empty. Within one test they carry over from one plan() call to the next.
class Planning : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory. Within one process the tests follow one another and TearDown() removes the
        // directory, so the name can be used again.
        dir_ = std::filesystem::temp_directory_path() / ("orvane-plan-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        manifestPath_ = (dir_ / "k8s.yaml").string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the test body starts. Binary mode writes the bytes unaltered, which the comparisons with
        // the hash of kManifest depend on.
        std::ofstream(manifestPath_, std::ios::binary) << kManifest;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Builds a Kubernetes configuration around the fixture's manifest file. The order of the
    // targets matters: instance actions come out in that order, and the first target's region
    // becomes the region of the plan's AppAction.
    config::OrvaneConfig k8sFile(std::vector<config::InfraTemplate> targets) const {
        config::OrvaneConfig c;
        c.Kind = "orvane-deployment";
        c.Metadata = {"demo", "1.0", "acme"};
        c.Spec.K8sApp = config::K8sApp{manifestPath_};
        c.Spec.InfraTemplate = std::move(targets);
        return c;
    }

    // Builds a new planner from the current fakes on each call, so a test may replace apps between
    // two calls. Printed text is appended to out and not cleared, so a loop that checks it has to
    // clear it first.
    Planned plan(const config::OrvaneConfig& cfg, PlanOptions opts = DefaultPlanOptions(),
                 const Context& ctx = Context::Background()) {
        OrvanePlanner p(apps, insts, [this](std::string_view s) { out += s; });
        return p.PlanWithOptions(ctx, cfg, opts);
    }

    std::shared_ptr<FakeApps> apps = std::make_shared<FakeApps>();
    std::shared_ptr<FakeInstances> insts = std::make_shared<FakeInstances>();
    std::string out;
    std::filesystem::path dir_;
    std::string manifestPath_;
};

// No answers are set, which the fakes report as not found for both the app and the instance. Both
// therefore become CREATE, and the plan counts 1 app + 1 instance = 2 actions.
TEST_F(Planning, NothingExistsYet) {
    auto r = plan(k8sFile({kSiteA}));
    ASSERT_FALSE(r.error) << r.error->text();
    ASSERT_TRUE(r.result.Plan);
    const DeploymentPlan& p = *r.result.Plan;
    EXPECT_EQ(p.ConfigName, "demo");
    EXPECT_FALSE(p.DryRun);
    EXPECT_EQ(p.AppAction.Type, "CREATE");
    EXPECT_EQ(p.AppAction.Reason, "Application does not exist");
    EXPECT_EQ(p.AppAction.Changes, Lines{"Create new application"});
    EXPECT_FALSE(p.AppAction.Current);
    EXPECT_EQ(p.AppAction.ManifestHash, sha256Hex(kManifest));
    EXPECT_EQ(p.AppAction.Desired->ManifestHash, sha256Hex(kManifest));
    EXPECT_EQ(p.AppAction.Desired->AppType, "KUBERNETES");
    EXPECT_EQ(p.AppAction.Desired->Region, "EU");
    EXPECT_FALSE(p.AppAction.Desired->Exists);
    ASSERT_EQ(p.InstanceActions.size(), 1u);
    const InstanceAction& i = p.InstanceActions[0];
    EXPECT_EQ(i.Type, "CREATE");
    EXPECT_EQ(i.Reason, "Instance does not exist");
    EXPECT_EQ(i.Changes, Lines{"Create new instance"});
    EXPECT_EQ(i.Target, kSiteA);
    EXPECT_EQ(i.InstanceName, "demo-1.0-instance");
    EXPECT_FALSE(i.Current);
    EXPECT_EQ(p.TotalActions, 2);
    // 30 s for the new app, 120 s for the new instance and the 30 s that even a plan without
    // changes takes: 180 s.
    EXPECT_EQ(p.EstimatedDuration, std::chrono::minutes(3));
    EXPECT_TRUE(r.result.Warnings.empty());
    EXPECT_FALSE(r.result.Error);
    EXPECT_EQ(out, "");

    // The stored summary must equal one generated from the finished plan, so nothing that shows in
    // the text may change after the summary is made. The first line holds the creation time, so
    // only its beginning can be compared.
    EXPECT_EQ(p.Summary, p.GenerateSummary());
    EXPECT_TRUE(p.Summary.starts_with("Plan for 'demo' (created: "));
    EXPECT_EQ(withoutFirstLine(p.Summary), kRule + "\n" +
                                               "Application 'demo': CREATE - Application does not exist\n"
                                               "  - Create new application\n"
                                               "Instance 'demo-1.0-instance' on 'site-a': CREATE - Instance does not exist\n"
                                               "  - Create new instance\n" +
                                               kRule + "\nTotal actions: 2, Estimated duration: 3m0s\n");
}

TEST_F(Planning, QueriesAskForTheDesiredKeys) {
    // The US site comes first on purpose: the expected order US, EU then shows that regions follow
    // the file and are not sorted by name.
    auto cfg = k8sFile({kSiteC, kSiteA});
    plan(cfg);
    ASSERT_EQ(apps->calls().size(), 2u);  // the app in each region, in the order the sites name them
    EXPECT_EQ(apps->calls()[0].region, "US");
    EXPECT_EQ(apps->calls()[1].region, "EU");
    for (const auto& c : apps->calls()) EXPECT_EQ(c.key, (domain::AppKey{"acme", "demo", "1.0"}));
    ASSERT_EQ(insts->calls().size(), 2u);
    // Instance queries run in parallel by default, so their recorded order is not settled. Each
    // call is matched to its site by cloudlet name instead of by position.
    for (const auto& c : insts->calls()) {
        const auto& t = c.key.CloudletKey.Name == "site-c" ? kSiteC : kSiteA;
        EXPECT_EQ(c.region, t.Region);
        EXPECT_EQ(c.key, (domain::AppInstanceKey{"acme", "demo-1.0-instance", {t.CloudletOrg, t.CloudletName}}));
    }
}

// Fakes without answers would lead to CREATE here anyway, so the action types alone prove little.
// The empty call lists and the reasons that mention the skipped check show that the platform was
// not asked.
TEST_F(Planning, SkipStateCheckAsksNothing) {
    PlanOptions opts = DefaultPlanOptions();
    opts.SkipStateCheck = true;
    opts.DryRun = true;
    auto r = plan(k8sFile({kSiteA, kSiteB}), opts);
    ASSERT_FALSE(r.error);
    const DeploymentPlan& p = *r.result.Plan;
    EXPECT_TRUE(apps->calls().empty());
    EXPECT_TRUE(insts->calls().empty());
    EXPECT_TRUE(p.DryRun);
    EXPECT_EQ(p.AppAction.Type, "CREATE");
    EXPECT_EQ(p.AppAction.Reason, "Creating app (state check skipped)");
    EXPECT_EQ(p.AppAction.Changes, Lines{"Create new application"});
    EXPECT_EQ(p.AppAction.ManifestHash, sha256Hex(kManifest));  // hashed all the same
    for (const auto& i : p.InstanceActions) {
        EXPECT_EQ(i.Type, "CREATE");
        EXPECT_EQ(i.Reason, "Creating instance (state check skipped)");
        EXPECT_EQ(i.Changes, Lines{"Create new instance"});
        EXPECT_EQ(i.InstanceName, "demo-1.0-instance");
    }
    // One app and two instances.
    EXPECT_EQ(p.TotalActions, 3);
    EXPECT_TRUE(p.Summary.starts_with("Plan for 'demo' (created: "));
    // The dry-run mark ends the header line, so the text is cut at the first line break before its
    // end is compared.
    EXPECT_TRUE(p.Summary.substr(0, p.Summary.find('\n')).ends_with(", dry-run: true)"));
}

// Each site has an instance with the flavor it asks for, and the stored manifest hashes like the
// file, so nothing differs. The instance actions of type NONE still keep the plan from being
// empty; an unchanged app without any instance actions is refused, as
// EmptyPlanFailsValidationWithTwoErrors shows.
TEST_F(Planning, UnchangedAppAndInstancesPlanNothingButAreNotEmpty) {
    apps->answer = [](const Context&) { return storedApp(kManifest); };
    insts->answers = {{"site-a", runningOn(kSiteA)}, {"site-b", runningOn(kSiteB)}};
    auto r = plan(k8sFile({kSiteA, kSiteB}));
    ASSERT_FALSE(r.error) << r.error->text();
    const DeploymentPlan& p = *r.result.Plan;
    EXPECT_EQ(p.AppAction.Type, "NONE");
    EXPECT_EQ(p.AppAction.Reason, "No action needed");
    EXPECT_TRUE(p.AppAction.Changes.empty());
    EXPECT_FALSE(p.AppAction.ManifestChanged);
    ASSERT_TRUE(p.AppAction.Current);
    EXPECT_TRUE(p.AppAction.Current->Exists);
    EXPECT_EQ(p.AppAction.Current->ManifestHash, sha256Hex(kManifest));
    EXPECT_EQ(p.AppAction.Current->Region, "EU");
    // storedApp() sets no time, so the test only asks that the planner or the state query filled
    // in something other than the default.
    EXPECT_NE(p.AppAction.Current->LastUpdated, TimePoint{});
    for (const auto& i : p.InstanceActions) {
        EXPECT_EQ(i.Type, "NONE");
        EXPECT_EQ(i.Reason, "No action needed");
        ASSERT_TRUE(i.Current);
        EXPECT_EQ(i.Current->State, "Ready");
        EXPECT_EQ(i.Current->PowerState, "PowerOn");
        EXPECT_EQ(i.Current->AppName, "demo");
        EXPECT_EQ(i.Current->CloudletName, i.Target.CloudletName);
        EXPECT_TRUE(i.Current->Exists);
    }
    EXPECT_EQ(p.TotalActions, 0);
    EXPECT_FALSE(p.IsEmpty());
    EXPECT_EQ(out, "");
    // An unchanged app gets no line in the summary, while unchanged instances are listed with
    // NONE. The estimate stays at 30 s even with nothing to do.
    EXPECT_EQ(withoutFirstLine(p.Summary), kRule + "\n" +
                                               "Instance 'demo-1.0-instance' on 'site-a': NONE - No action needed\n"
                                               "Instance 'demo-1.0-instance' on 'site-b': NONE - No action needed\n" +
                                               kRule + "\nTotal actions: 0, Estimated duration: 30s\n");
}

TEST_F(Planning, ChangedManifestUpdatesPrintsAndWarns) {
    apps->answer = [](const Context&) { return storedApp("kind: Old\n"); };
    insts->answers = {{"site-a", runningOn(kSiteA)}};
    auto r = plan(k8sFile({kSiteA}));
    ASSERT_FALSE(r.error);
    const DeploymentPlan& p = *r.result.Plan;
    // The current hash stands left of the arrow and the desired one right of it, matching the
    // argument order of compareAppStates().
    const std::string change = "Manifest hash changed: " + sha256Hex("kind: Old\n") + " -> " + sha256Hex(kManifest);
    EXPECT_EQ(p.AppAction.Type, "UPDATE");
    EXPECT_EQ(p.AppAction.Reason, "Application configuration has changed");
    EXPECT_EQ(p.AppAction.Changes, Lines{change});
    EXPECT_TRUE(p.AppAction.ManifestChanged);
    // The change is printed as a side effect of planning, in addition to being stored in the
    // action. The warning on the next line travels in the result instead and is not printed.
    EXPECT_EQ(out, "Changes: [" + change + "]\n");
    EXPECT_EQ(r.result.Warnings, Lines{"Manifest file has changed - instances may need to be recreated"});
    // The unchanged instance goes down and up with its app, and the plan counts it.
    // clang-format off
    EXPECT_EQ(withoutFirstLine(p.Summary), kRule + "\n" +
                                               "Application 'demo': UPDATE - Application configuration has changed\n"
                                               "  - " + change + "\n" +
                                               "Instance 'demo-1.0-instance' on 'site-a': UPDATE - Recreated with the application\n" +
                                               kRule + "\nTotal actions: 2, Estimated duration: 1m45s\n");
    // clang-format on
    EXPECT_EQ(p.TotalActions, 2);
}

// Covers what a changed app does to its instances. Site A is unchanged and is raised from NONE to
// UPDATE, site B already has an UPDATE for its own flavor and keeps that reason, and site C has no
// instance to recreate, so it stays CREATE.
TEST_F(Planning, AChangedAppRecreatesOnlyWhatExistsAndKeepsOwnReasons) {
    apps->answer = [](const Context&) { return storedApp("kind: Old\n"); };
    insts->answers = {{"site-a", runningOn(kSiteA)}, {"site-b", runningOn(kSiteB, "tiny")}};
    config::InfraTemplate siteC = kSiteC;
    // Moving site C into the region of the others keeps this to one app action that governs all
    // three instances. In its own region it would get a second app action.
    siteC.Region = kSiteA.Region;
    auto r = plan(k8sFile({kSiteA, kSiteB, siteC}));
    ASSERT_FALSE(r.error);
    const DeploymentPlan& p = *r.result.Plan;
    ASSERT_EQ(p.InstanceActions.size(), 3u);
    const std::pair<const char*, const char*> want[] = {
        {"UPDATE", "Recreated with the application"},
        {"UPDATE", "Instance configuration has changed"},
        {"CREATE", "Instance does not exist"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(p.InstanceActions[i].Type, want[i].first) << i;
        EXPECT_EQ(p.InstanceActions[i].Reason, want[i].second) << i;
    }
    // The raised action has no change lines, because nothing about the instance itself differs.
    // Its reason alone explains the update.
    EXPECT_TRUE(p.InstanceActions[0].Changes.empty());
    // One app update plus the three instance actions.
    EXPECT_EQ(p.TotalActions, 4);
}

TEST_F(Planning, SeveralAppChangesOnOneLine) {
    // "Kubernetes" is not "kubernetes": the stored app counts as a Docker app.
    apps->answer = [](const Context&) { return storedApp(kManifest, "Kubernetes"); };
    auto cfg = k8sFile({kSiteA});
    // The stored app has no outbound rules, so this one shows up as added. Together with the type
    // change it gives two entries, while the manifest stays equal and raises no warning.
    cfg.Spec.Network = config::NetworkConfig{{{"tcp", 443, 443, "0.0.0.0/0"}}};
    auto r = plan(cfg);
    ASSERT_FALSE(r.error);
    const DeploymentPlan& p = *r.result.Plan;
    // All rule differences form a single entry with line breaks inside it and one at its end. The
    // summary adds its own line break after each entry, which is why a blank line follows the
    // rules there.
    const std::string rules = "Outbound connections changed:\n  - Added outbound connection: tcp 443-443 to 0.0.0.0/0\n";
    EXPECT_EQ(p.AppAction.Changes, (Lines{"App type changed: DOCKER -> KUBERNETES", rules}));
    EXPECT_FALSE(p.AppAction.ManifestChanged);
    EXPECT_TRUE(r.result.Warnings.empty());
    // The entries are joined by one space inside the brackets. The rules entry ends with a line
    // break, so the closing bracket lands on a line of its own.
    EXPECT_EQ(out, "Changes: [App type changed: DOCKER -> KUBERNETES " + rules + "]\n");
    // clang-format off
    EXPECT_EQ(withoutFirstLine(p.Summary), kRule + "\n" +
                                               "Application 'demo': UPDATE - Application configuration has changed\n"
                                               "  - App type changed: DOCKER -> KUBERNETES\n"
                                               "  - " + rules + "\n" +
                                               "Instance 'demo-1.0-instance' on 'site-a': CREATE - Instance does not exist\n"
                                               "  - Create new instance\n" +
                                               kRule + "\nTotal actions: 2, Estimated duration: 2m45s\n");
    // clang-format on
}

// The stored app does hold a manifest, but the configuration names none, so the desired state has
// no hash. The manifests are then not compared, the app stays NONE, and its instance is not
// recreated either.
TEST_F(Planning, DockerAppWithoutManifestNeverSeesAManifestChange) {
    apps->answer = [](const Context&) { return storedApp("anything", "docker"); };
    insts->answers = {{"site-a", runningOn(kSiteA)}};
    auto cfg = k8sFile({kSiteA});
    cfg.Spec.K8sApp.reset();
    cfg.Spec.DockerApp = config::DockerApp{"", "nginx:1"};
    auto r = plan(cfg);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.result.Plan->AppAction.Desired->ManifestHash, "");
    EXPECT_EQ(r.result.Plan->AppAction.Desired->AppType, "DOCKER");
    EXPECT_EQ(r.result.Plan->AppAction.Type, "NONE");
    EXPECT_EQ(r.result.Plan->TotalActions, 0);
}

TEST_F(Planning, InstanceOutcomesInFileOrder) {
    apps->answer = [](const Context&) { return storedApp(kManifest); };
    // The file asks for "large" on this site while the instance runs "small". That makes it an
    // UPDATE whose change line reads from current to desired.
    const config::InfraTemplate moved{"EU", "op", "site-d", "large"};
    insts->answers = {{"site-a", runningOn(kSiteA)}, {"site-d", runningOn(moved, "small")}};
    auto r = plan(k8sFile({kSiteA, kSiteB, kSiteC, moved}));
    ASSERT_FALSE(r.error);
    const DeploymentPlan& p = *r.result.Plan;
    ASSERT_EQ(p.InstanceActions.size(), 4u);
    const Lines types = {p.InstanceActions[0].Type, p.InstanceActions[1].Type, p.InstanceActions[2].Type,
                         p.InstanceActions[3].Type};
    // The order is that of the targets, even though the queries may run in parallel. Site C lies
    // in a second region, where the fake gives the same unchanged app, so the total of 3 counts
    // just the two creations and the update.
    EXPECT_EQ(types, (Lines{"NONE", "CREATE", "CREATE", "UPDATE"}));
    EXPECT_EQ(p.InstanceActions[3].Reason, "Instance configuration has changed");
    EXPECT_EQ(p.InstanceActions[3].Changes, Lines{"Flavor changed: small -> large"});
    for (const auto& i : p.InstanceActions) EXPECT_EQ(i.InstanceName, "demo-1.0-instance");
    EXPECT_EQ(p.TotalActions, 3);
    EXPECT_EQ(out, "");  // instance planning prints nothing
}

TEST_F(Planning, EstimateTakesTheSlowestInstanceAction) {
    // Both lambdas capture nothing and have the same signature, so the conditional in the loop can
    // turn them into one function pointer type beside nullptr. A capture in either one would stop
    // that expression from compiling.
    const auto changedApp = [](const Context&) -> support::Result<domain::App> { return storedApp("old"); };
    const auto sameApp = [](const Context&) -> support::Result<domain::App> { return storedApp(kManifest); };
    const domain::AppInstance resized = runningOn(kSiteB, "tiny");
    // The rows follow one sum: 30 s for the plan, 30 s for a new app or 15 s for a changed one,
    // and the slowest instance action, 120 s for a creation or 60 s for an update. For the last
    // row that is 30 + 30 + 120 = 180 s, however many instances stand beside the slowest.
    const struct {
        const char* app;                                            // "new", "changed" or "same"
        std::vector<std::optional<domain::AppInstance>> instances;  // absent: not found
        const char* want;
    } cases[] = {
        {"same", {runningOn(kSiteA)}, "30s"},
        {"changed", {runningOn(kSiteA)}, "1m45s"},  // re-created with the app
        {"new", {runningOn(kSiteA)}, "1m0s"},
        {"same", {runningOn(kSiteA), resized}, "1m30s"},
        {"changed", {resized}, "1m45s"},
        {"new", {resized}, "2m0s"},
        {"same", {std::nullopt, resized}, "2m30s"},
        {"changed", {std::nullopt}, "2m45s"},
        {"new", {std::nullopt, resized, runningOn(kSiteA)}, "3m0s"},
    };
    for (const auto& c : cases) {
        // An answer of nullptr leaves the fake without a function to call, which it reports as not
        // found, so "new" plans a creation.
        apps->answer = std::string(c.app) == "new"       ? nullptr
                       : std::string(c.app) == "changed" ? changedApp
                                                         : sameApp;
        std::vector<config::InfraTemplate> targets;
        insts->answers.clear();
        for (std::size_t k = 0; k < c.instances.size(); ++k) {
            // Each instance gets a site of its own, named site-0, site-1 and so on, because the
            // fake looks answers up by cloudlet name. The instance's key is renamed to match. The
            // flavor asked for remains that of site A, "small", so the "tiny" one counts as
            // changed.
            config::InfraTemplate t = kSiteA;
            t.CloudletName = "site-" + std::to_string(k);
            targets.push_back(t);
            if (c.instances[k]) {
                domain::AppInstance inst = *c.instances[k];
                inst.Key.CloudletKey.Name = t.CloudletName;
                insts->answers.emplace(t.CloudletName, inst);
            }
        }
        auto r = plan(k8sFile(targets));
        ASSERT_FALSE(r.error) << c.want;
        EXPECT_EQ(support::formatDuration(r.result.Plan->EstimatedDuration), c.want) << c.app;
    }
}

// Sites in two regions: the app is planned in each, the first region's as AppAction, and the
// summary names the region of each app line.
TEST_F(Planning, TwoRegionsPlanTheAppInEach) {
    // A second EU site listed after the US one. With three targets but two app queries, it shows
    // that a region seen before is not asked about again, even when its sites are not next to each
    // other.
    const config::InfraTemplate siteD{"EU", "op", "site-d", "small"};
    apps->inRegion.emplace("EU", storedApp(kManifest));  // US: not found
    insts->answers = {{"site-a", runningOn(kSiteA)}};
    auto r = plan(k8sFile({kSiteA, kSiteC, siteD}));
    ASSERT_FALSE(r.error) << r.error->text();
    const DeploymentPlan& p = *r.result.Plan;
    ASSERT_EQ(apps->calls().size(), 2u);
    EXPECT_EQ(apps->calls()[0].region, "EU");
    EXPECT_EQ(apps->calls()[1].region, "US");
    EXPECT_TRUE(p.SpansRegions());
    EXPECT_EQ(p.AppAction.Type, "NONE");
    EXPECT_EQ(p.AppAction.Desired->Region, "EU");
    ASSERT_EQ(p.MoreAppActions.size(), 1u);
    const AppAction& us = p.MoreAppActions[0];
    EXPECT_EQ(us.Type, "CREATE");
    EXPECT_EQ(us.Desired->Region, "US");
    EXPECT_EQ(us.ManifestHash, sha256Hex(kManifest));
    // The addresses are compared, not the contents: AppActionIn() must return a reference to the
    // plan's own action, whether it is the first region's or one of MoreAppActions.
    EXPECT_EQ(&p.AppActionIn("US"), &us);
    EXPECT_EQ(&p.AppActionIn("EU"), &p.AppAction);
    // The US app and the instances on site-c and site-d are created, which makes 3. The EU app and
    // its instance on site-a are NONE and do not count.
    EXPECT_EQ(p.TotalActions, 3);
    EXPECT_EQ(p.EstimatedDuration, std::chrono::minutes(3));
    EXPECT_EQ(withoutFirstLine(p.Summary), kRule + "\n" +
                                               "Application 'demo' in 'US': CREATE - Application does not exist\n"
                                               "  - Create new application\n"
                                               "Instance 'demo-1.0-instance' on 'site-a': NONE - No action needed\n"
                                               "Instance 'demo-1.0-instance' on 'site-c': CREATE - Instance does not exist\n"
                                               "  - Create new instance\n"
                                               "Instance 'demo-1.0-instance' on 'site-d': CREATE - Instance does not exist\n"
                                               "  - Create new instance\n" +
                                               kRule + "\nTotal actions: 3, Estimated duration: 3m0s\n");
}

// A changed app takes down the instances of its own region only; the manifest warning is raised
// once however many regions hold an older manifest.
TEST_F(Planning, AnAppChangedInOneRegionRecreatesThatRegionsInstances) {
    // One site per region, so each instance shows what its own region's app does to it. With both
    // apps changed the estimate adds 15 s per app but only one minute for the instances: 15 + 15 +
    // 60 + 30 = 120 s.
    const struct {
        const char* name;
        bool euChanged, usChanged;
        const char *euInstance, *usInstance;
        std::int64_t total;
        support::Duration estimate;
        std::size_t changeLines;
    } cases[] = {
        {"EU changed", true, false, "UPDATE", "NONE", 2, std::chrono::seconds(15 + 60 + 30), 1},
        {"US changed", false, true, "NONE", "UPDATE", 2, std::chrono::seconds(15 + 60 + 30), 1},
        {"both changed", true, true, "UPDATE", "UPDATE", 4, std::chrono::seconds(30 + 60 + 30), 2},
    };
    for (const auto& c : cases) {
        // The entries are cleared first because emplace() leaves an existing key as it is, so the
        // manifests of the round before would otherwise stay in place.
        apps->inRegion.clear();
        apps->inRegion.emplace("EU", storedApp(c.euChanged ? "kind: Old\n" : kManifest));
        apps->inRegion.emplace("US", storedApp(c.usChanged ? "kind: Old\n" : kManifest));
        insts->answers = {{"site-a", runningOn(kSiteA)}, {"site-c", runningOn(kSiteC)}};
        out.clear();
        auto r = plan(k8sFile({kSiteA, kSiteC}));
        ASSERT_FALSE(r.error) << c.name;
        const DeploymentPlan& p = *r.result.Plan;
        EXPECT_EQ(p.AppAction.Type, c.euChanged ? "UPDATE" : "NONE") << c.name;
        EXPECT_EQ(p.MoreAppActions.at(0).Type, c.usChanged ? "UPDATE" : "NONE") << c.name;
        EXPECT_EQ(p.InstanceActions[0].Type, c.euInstance) << c.name;
        EXPECT_EQ(p.InstanceActions[1].Type, c.usInstance) << c.name;
        EXPECT_EQ(p.TotalActions, c.total) << c.name;
        EXPECT_EQ(p.EstimatedDuration, c.estimate) << c.name;
        EXPECT_EQ(r.result.Warnings, Lines{"Manifest file has changed - instances may need to be recreated"}) << c.name;
        // One line is printed for each region whose app changed. A manifest change holds no line
        // break of its own, so counting line breaks counts those regions.
        EXPECT_EQ(std::ranges::count(out, '\n'), static_cast<std::ptrdiff_t>(c.changeLines)) << c.name << ": " << out;
        EXPECT_EQ(p.Summary.contains("Application 'demo' in 'EU': UPDATE"), c.euChanged) << c.name;
        EXPECT_EQ(p.Summary.contains("Application 'demo' in 'US': UPDATE"), c.usChanged) << c.name;
    }
}

TEST_F(Planning, TwoRegionsWithoutStateCheckCreateTheAppInBoth) {
    PlanOptions opts = DefaultPlanOptions();
    opts.SkipStateCheck = true;
    auto r = plan(k8sFile({kSiteC, kSiteA}), opts);
    ASSERT_FALSE(r.error);
    const DeploymentPlan& p = *r.result.Plan;
    EXPECT_TRUE(apps->calls().empty());
    ASSERT_EQ(p.AppActions().size(), 2u);
    for (const auto* a : p.AppActions()) EXPECT_EQ(a->Type, "CREATE");
    EXPECT_EQ(p.AppAction.Desired->Region, "US");
    EXPECT_EQ(p.MoreAppActions[0].Desired->Region, "EU");
    // Two apps and two instances. The estimate adds 30 s for each app, while the two instance
    // creations count once with 120 s.
    EXPECT_EQ(p.TotalActions, 4);
    EXPECT_EQ(p.EstimatedDuration, std::chrono::seconds(30 + 30 + 120 + 30));
}

// The EU app is answered without trouble, yet its result is dropped: one failing region means no
// plan at all. Instances are asked about after the apps of all regions, so none has been queried
// by then.
TEST_F(Planning, AFailingQueryInTheSecondRegionEndsPlanning) {
    apps->inRegion.emplace("EU", storedApp(kManifest));
    apps->inRegion.emplace("US", support::fail("service unavailable"));
    auto r = plan(k8sFile({kSiteA, kSiteC}));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text(), "failed to query current app state: service unavailable");
    EXPECT_FALSE(r.result.Plan);
    EXPECT_TRUE(insts->calls().empty());
}

// A true result makes the planner treat a resource as absent and plan its creation, so a wrong
// match would try to create something that may exist. The rule looks for "not found", "does not
// exist" or "404" without regard to case, and "notfound" and "40 4" show that the words must
// appear unbroken.
TEST(NotFoundRule, ByTheWordsOfTheText) {
    const struct {
        support::Error err;
        bool want;
    } cases[] = {
        {support::Error::make("Application acme/demo (version 1.0) not found in region EU"), true},
        {support::Error::make("resource DOES NOT EXIST"), true},
        {support::Error::make("Not Found"), true},
        {support::wrap("API error", support::Error::make("status 404")), true},
        {support::Error::make("does not ex\xC4\xB0st"), true},  // U+0130 lowers to "i"
        {support::Error::make("service unavailable"), false},
        {support::Error::make("notfound"), false},
        {support::Error::make("40 4"), false},
        {support::Context::DeadlineExceeded(), false},
        // No answer came: the URL's port or a proxy's words decide nothing.
        {support::unanswered(support::Error::make("POST http://127.0.0.1:40404/ShowApp: not found")), false},
        {support::wrap("ShowApp failed", support::unanswered(support::Error::make("status 404"))), false},
    };
    // The whole text is searched, including what wrapping added, so a 404 deep inside a wrapped
    // error still counts. The mark for an unanswered query outranks the words and is also
    // recognized through a wrapping.
    for (const auto& c : cases) EXPECT_EQ(isResourceNotFoundError(c.err), c.want) << c.err.text();
}

TEST_F(Planning, QueryFailures) {
    // In each row at most one of the two queries fails. A failure that reads as not found becomes
    // a CREATE; any other ends planning with a prefix naming the query that failed.
    const struct {
        const char* name;
        std::optional<std::string> appError, instanceError;  // the texts of the failures
        std::optional<std::string> want;                     // the planning error, if any
    } cases[] = {
        {"app unavailable", "service unavailable", std::nullopt,
         "failed to query current app state: service unavailable"},
        {"app 404", "HTTP 404", std::nullopt, std::nullopt},
        {"instance unavailable", std::nullopt, "service unavailable",
         "failed to query current instance state: service unavailable"},
        {"instance 404", std::nullopt, "status 404 from server", std::nullopt},
    };
    for (const auto& c : cases) {
        // The lambda refers to the current row instead of copying it. That holds because plan()
        // returns within the same round and the next round replaces the lambda before planning
        // again.
        apps->answer = [&](const Context&) -> support::Result<domain::App> {
            if (c.appError) return support::fail(*c.appError);
            return storedApp(kManifest);
        };
        insts->answers.clear();
        if (c.instanceError) insts->answers.emplace("site-b", support::fail(*c.instanceError));
        auto r = plan(k8sFile({kSiteA, kSiteB}));
        if (!c.want) {
            ASSERT_FALSE(r.error) << c.name;
            // The last action belongs to site-b, which either has no answer or fails with a 404.
            // Both must lead to the same creation.
            EXPECT_EQ(r.result.Plan->InstanceActions.back().Type, "CREATE") << c.name;
            continue;
        }
        ASSERT_TRUE(r.error) << c.name;
        EXPECT_EQ(r.error->text(), *c.want) << c.name;
        // For a failed query the result carries the same text as the returned error. This differs
        // from a failed validation, where the result's error has an extra prefix.
        ASSERT_TRUE(r.result.Error) << c.name;
        EXPECT_EQ(r.result.Error->text(), *c.want) << c.name;
        EXPECT_FALSE(r.result.Plan) << c.name;
        EXPECT_TRUE(r.result.Warnings.empty()) << c.name;
    }
}

// A platform that cannot be reached is never planned as empty.
TEST_F(Planning, AnUnansweredQueryFailsPlanningWhateverItsWords) {
    // The port 40404 contains the digits 404. Matching by text alone would take this refusal for a
    // missing app and plan a creation.
    const support::Error refused =
        support::unanswered(support::Error::make("POST http://127.0.0.1:40404/api: giving up after 4 attempt(s)"));
    apps->answer = [&](const Context&) -> support::Result<domain::App> { return support::fail(refused); };
    auto r = plan(k8sFile({kSiteA}));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text(), "failed to query current app state: " + refused.text());

    // The app now answers, so planning gets as far as the instance query, which must follow the
    // same rule.
    apps->answer = [](const Context&) { return storedApp(kManifest); };
    insts->answers = {{"site-a", support::fail(refused)}};
    r = plan(k8sFile({kSiteA}));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text(), "failed to query current instance state: " + refused.text());
    EXPECT_FALSE(r.result.Plan);
}

// The text that will be uploaded is the one compared: the file is not read again, so a file
// changed or removed since it was read makes no difference.
TEST_F(Planning, HashesTheManifestTextItIsGivenWithoutReadingTheFile) {
    const std::string uploaded = "kind: Uploaded\n";
    // The stored manifest equals the text handed over and differs from what the file held. A
    // result of NONE is therefore possible only if the given text was hashed.
    apps->answer = [&](const Context&) { return storedApp(uploaded); };
    insts->answers = {{"site-a", runningOn(kSiteA)}};
    std::filesystem::remove(manifestPath_);
    // The plan() helper has no parameter for manifest text, so this test builds the planner itself
    // and keeps it for both calls.
    OrvanePlanner p(apps, insts, [this](std::string_view s) { out += s; });
    auto r = p.PlanWithOptions(Context::Background(), k8sFile({kSiteA}), DefaultPlanOptions(), uploaded);
    ASSERT_FALSE(r.error) << r.error->text();
    EXPECT_EQ(r.result.Plan->AppAction.Desired->ManifestHash, sha256Hex(uploaded));
    EXPECT_EQ(r.result.Plan->AppAction.Type, "NONE");
    EXPECT_EQ(r.result.Plan->TotalActions, 0);

    // No manifest file named: no hash, as before.
    auto docker = k8sFile({kSiteA});
    docker.Spec.K8sApp.reset();
    docker.Spec.DockerApp = config::DockerApp{"", "nginx:1"};
    // The empty text handed over here must not be hashed. A hash of no text would still be a
    // non-empty string and would take part in the comparison with the stored manifest.
    r = p.PlanWithOptions(Context::Background(), docker, DefaultPlanOptions(), "");
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.result.Plan->AppAction.Desired->ManifestHash, "");
}

TEST_F(Planning, MissingManifestFailsEvenWithoutStateCheck) {
    auto cfg = k8sFile({kSiteA});
    cfg.Spec.K8sApp->ManifestFile = (dir_ / "gone.yaml").string();
    // The manifest is hashed before the state check option comes into play, so both rounds fail
    // with the same text. The check after the loop confirms that neither round had asked about the
    // app by then.
    for (bool skip : {false, true}) {
        PlanOptions opts = DefaultPlanOptions();
        opts.SkipStateCheck = skip;
        auto r = plan(cfg, opts);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->text(), "failed to calculate manifest hash: failed to open manifest file: open " +
                                       cfg.Spec.K8sApp->ManifestFile + ": no such file or directory");
        EXPECT_FALSE(r.result.Plan);
    }
    EXPECT_TRUE(apps->calls().empty());
}

TEST_F(Planning, QueriesEndWithTheirTimeout) {
    // Waits inside a query until its context ends. The hour is only an upper limit: the 20 ms
    // timeout cuts the sleep short, and taking the value of ctx.err() relies on the context having
    // ended.
    const auto waitForEnd = [](const Context& ctx) -> support::Status {
        ctx.sleepFor(std::chrono::hours(1));
        return support::fail(*ctx.err());
    };
    PlanOptions opts = DefaultPlanOptions();
    opts.Timeout = std::chrono::milliseconds(20);

    apps->answer = [&](const Context& ctx) -> support::Result<domain::App> { return support::fail(waitForEnd(ctx).error()); };
    auto r = plan(k8sFile({kSiteA}), opts);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text(), "failed to query current app state: context deadline exceeded");
    // The query's context must carry a deadline although the caller's background context has none,
    // so the planner has to derive a new one from opts.Timeout.
    ASSERT_TRUE(apps->calls()[0].deadline);

    for (bool parallel : {false, true}) {
        apps->answer = [](const Context&) { return storedApp(kManifest); };
        insts->answers = {{"site-a", runningOn(kSiteA)}};
        // Only the query for site-b is held up, while site-a answers at once. The single failure
        // must end planning in the same way whether the queries run in parallel or one by one.
        insts->during = [&](const Context& ctx, const std::string& cloudlet) {
            if (cloudlet == "site-b") (void)waitForEnd(ctx);
        };
        // The hook can wait but cannot return an error, so the error to report is prepared as the
        // answer. If the timeout did not reach the query, the test would hang in the hook instead
        // of failing on the text.
        insts->answers.emplace("site-b", support::fail(support::Context::DeadlineExceeded()));
        opts.ParallelQueries = parallel;
        r = plan(k8sFile({kSiteA, kSiteB}), opts);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->text(), "failed to query current instance state: context deadline exceeded");
    }
}

TEST_F(Planning, CanceledCallerEndsTheQueries) {
    // The caller's context is canceled before planning starts. The fake reports an error only if
    // the context it receives has ended, so the expected text shows that the query's context
    // descends from the caller's.
    auto ctx = Context::Background().WithCancel();
    ctx.cancel();
    apps->answer = [](const Context& c) -> support::Result<domain::App> {
        if (auto e = c.err()) return support::fail(*e);
        return storedApp(kManifest);
    };
    auto r = plan(k8sFile({kSiteA}), DefaultPlanOptions(), ctx);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text(), "failed to query current app state: context canceled");
}

TEST_F(Planning, EmptyPlanFailsValidationWithTwoErrors) {
    // Only a file without targets (refused before planning) can give an empty plan.
    apps->answer = [](const Context&) { return storedApp(kManifest); };
    // Without targets there are no instance actions, and the app is unchanged, so the plan holds
    // nothing to carry out or to list.
    auto r = plan(k8sFile({}));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text(), "deployment plan is empty");
    ASSERT_TRUE(r.result.Error);
    EXPECT_EQ(r.result.Error->text(), "invalid deployment plan: deployment plan is empty");
    // The wrapped error must still be recognizable as the validation error, so a caller can test
    // for the cause from either of the two.
    EXPECT_TRUE(r.result.Error->is(*r.error));
    EXPECT_FALSE(r.result.Plan);
    // There is no target to take a region from, yet the app is still asked for, with an empty
    // region name.
    EXPECT_EQ(apps->calls().at(0).region, "");
}

TEST_F(Planning, ChangesLineGoesToStandardOutputByDefault) {
    apps->answer = [](const Context&) { return storedApp(kManifest, "docker"); };
    auto planner = NewPlanner(apps, insts);
    // The capture has to begin before planning, because the line is printed while the app is being
    // planned. File descriptor 1 is standard output, which NewPlanner() leaves as the destination
    // since it takes no output function.
    orvane::testing::StreamCapture capture(1);
    auto r = planner->PlanWithOptions(Context::Background(), k8sFile({kSiteA}), DefaultPlanOptions());
    EXPECT_EQ(capture.finish(), "Changes: [App type changed: DOCKER -> KUBERNETES]\n");
    EXPECT_FALSE(r.error);
}

// Blue-green and rolling: the file's version 2.0 runs beside the old ones until it is ready.
class SideBySide : public Planning {
protected:
    // An app of another version, or with another name, as the platform would list it. Its manifest
    // differs from the file's, so a test can tell that the old app's own record was kept.
    static domain::App version(std::string v, std::string name = "demo") {
        domain::App a = storedApp("kind: Old\n");
        a.Key.Name = std::move(name);
        a.Key.Version = std::move(v);
        return a;
    }
    // An instance named after version v. The runs parameter gives the app version it really
    // belongs to when that is not v, so that the name and the app key disagree.
    static domain::AppInstance instanceOf(const config::InfraTemplate& t, const std::string& v,
                                          std::string runs = "") {
        domain::AppInstance i = runningOn(t);
        i.Key.Name = "demo-" + v + "-instance";
        i.AppKey.Version = runs.empty() ? v : runs;
        return i;
    }
    // The file asks for version 2.0 while storedApp() and runningOn() stay at 1.0, which turns the
    // stored version into an old one.
    config::OrvaneConfig newVersion(std::string strategy, std::vector<config::InfraTemplate> targets) const {
        auto cfg = k8sFile(std::move(targets));
        cfg.Metadata.AppVersion = "2.0";
        cfg.Spec.DeploymentStrategy = std::move(strategy);
        return cfg;
    }
    // Sets up four listed apps, of which 1.0 and 0.9 are to be superseded: 2.0 is the file's own
    // version and demo-x is another app. Version 1.0 has an instance on both sites. The instance
    // named for 0.9 runs 0.8, so it must not be removed along with 0.9.
    void oldVersionsOnTheSites() {
        apps->listed = [](const domain::AppKey&) -> support::Result<std::vector<domain::App>> {
            // A platform that matched loosely would add another app; the file's own version is not old.
            return std::vector<domain::App>{version("1.0"), version("2.0"), version("0.9"), version("1.0", "demo-x")};
        };
        apps->answer = nullptr;  // 2.0 itself is new
        // These answers are looked up by instance name and cloudlet together, since one site can
        // hold instances of several versions at once.
        insts->named = {{"demo-1.0-instance@site-a", instanceOf(kSiteA, "1.0")},
                        {"demo-1.0-instance@site-b", instanceOf(kSiteB, "1.0")},
                        {"demo-0.9-instance@site-b", instanceOf(kSiteB, "0.9", "0.8")}};  // runs another app
    }
};

TEST_F(SideBySide, OldVersionsArePlannedForRemovalAndCounted) {
    oldVersionsOnTheSites();
    // The padded and capitalized " Rolling " shows that a strategy is recognized regardless of
    // surrounding spaces and letter case.
    for (const char* strategy : {"blue-green", " Rolling "}) {
        auto r = plan(newVersion(strategy, {kSiteA, kSiteB, kSiteA}));
        ASSERT_FALSE(r.error) << r.error->text();
        const DeploymentPlan& p = *r.result.Plan;
        ASSERT_EQ(apps->listCalls().size(), 1u) << strategy;
        EXPECT_EQ(apps->listCalls()[0].region, "EU");
        EXPECT_EQ(apps->listCalls()[0].key, (domain::AppKey{"acme", "demo", ""}));  // any version
        EXPECT_TRUE(apps->listCalls()[0].deadline);
        // The versions keep the order in which the platform listed them: 1.0 first, then 0.9.
        ASSERT_EQ(p.Superseded.size(), 2u);
        const SupersededVersion& old = p.Superseded[0];
        EXPECT_EQ(old.App.Type, "DELETE");
        EXPECT_EQ(old.App.Desired->Version, "1.0");
        ASSERT_TRUE(old.App.Current && old.App.Current->Record);
        EXPECT_EQ(old.App.Current->Record->DeploymentManifest, "kind: Old\n");  // kept for a restore
        ASSERT_EQ(old.Instances.size(), 2u);                                    // the site listed twice holds one instance
        for (const auto& i : old.Instances) {
            EXPECT_EQ(i.Type, "DELETE");
            EXPECT_EQ(i.InstanceName, "demo-1.0-instance");
            EXPECT_EQ(i.Desired->AppVersion, "1.0");
            ASSERT_TRUE(i.Current && i.Current->Record);
            EXPECT_EQ(i.Current->Record->Key.CloudletKey.Name, i.Target.CloudletName);
        }
        EXPECT_TRUE(p.Superseded[1].Instances.empty());
        // Four actions bring in the new version: one app and three instances, as site-a is counted
        // each time it is listed. Four take out the old ones: two instances of 1.0 and the apps
        // 1.0 and 0.9.
        EXPECT_EQ(p.TotalActions, 4 + 4);
        // The new instances come first in the summary, then the old instances, and the old apps
        // last. Blue-green takes the usual 3 minutes plus one for the removals, 240 s. Rolling
        // adds two further rounds of 120 s and one more retirement of 30 s: 240 + 240 + 30 = 510
        // s, or 8m30s.
        EXPECT_EQ(withoutFirstLine(p.Summary),
                  kRule + "\n" +
                      "Application 'demo': CREATE - Application does not exist\n"
                      "  - Create new application\n"
                      "Instance 'demo-2.0-instance' on 'site-a': CREATE - Instance does not exist\n"
                      "  - Create new instance\n"
                      "Instance 'demo-2.0-instance' on 'site-b': CREATE - Instance does not exist\n"
                      "  - Create new instance\n"
                      "Instance 'demo-2.0-instance' on 'site-a': CREATE - Instance does not exist\n"
                      "  - Create new instance\n"
                      "Instance 'demo-1.0-instance' on 'site-a': DELETE - superseded by 2.0\n"
                      "Instance 'demo-1.0-instance' on 'site-b': DELETE - superseded by 2.0\n"
                      "Application 'demo' version '1.0': DELETE - superseded by 2.0\n"
                      "Application 'demo' version '0.9': DELETE - superseded by 2.0\n" +
                      kRule + "\nTotal actions: 8, Estimated duration: " +
                      // Rolling takes the sites one at a time: two more rounds, one with a
                      // retirement.
                      (std::string_view(strategy) == "blue-green" ? "4m0s" : "8m30s") + "\n");
        // New app fakes empty the record of list calls, of which the next round again expects
        // exactly one. The answers have to be set again, because they belonged to the replaced
        // object.
        apps = std::make_shared<FakeApps>();
        oldVersionsOnTheSites();
    }
}

// Old versions are on the sites in both cases, so the empty lists come from the options and not
// from the setup. The final check on the list calls covers both plannings: neither asked for other
// versions.
TEST_F(SideBySide, NothingOfItRunsUnderRecreateOrWithoutAStateCheck) {
    oldVersionsOnTheSites();
    auto r = plan(newVersion("recreate", {kSiteA}));
    ASSERT_FALSE(r.error) << r.error->text();
    EXPECT_TRUE(r.result.Plan->Superseded.empty());
    EXPECT_EQ(r.result.Plan->TotalActions, 2);
    PlanOptions skip = DefaultPlanOptions();
    skip.SkipStateCheck = true;
    r = plan(newVersion("blue-green", {kSiteA}), skip);
    ASSERT_FALSE(r.error) << r.error->text();
    EXPECT_TRUE(r.result.Plan->Superseded.empty());
    EXPECT_TRUE(apps->listCalls().empty());
}

TEST_F(SideBySide, QueryFailuresEndPlanning) {
    oldVersionsOnTheSites();
    // Version 0.9 has no instance on site-a in the shared setup, which would simply mean there is
    // nothing to remove there. A query that fails for another reason leaves that open, so planning
    // stops rather than leave an instance out.
    insts->named.emplace("demo-0.9-instance@site-a", support::fail("service unavailable"));
    auto r = plan(newVersion("blue-green", {kSiteA, kSiteB}));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text(), "failed to query current instance state: service unavailable");
    EXPECT_FALSE(r.result.Plan);

    // A failing list of versions has a prefix of its own, so the message tells it apart from a
    // failing query for the file's own app.
    apps->listed = [](const domain::AppKey&) -> support::Result<std::vector<domain::App>> {
        return support::fail("service unavailable");
    };
    r = plan(newVersion("rolling", {kSiteA}));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text(), "failed to query other versions of the app: service unavailable");

    // No other version: nothing superseded, and no instance asked for one.
    apps->listed = [](const domain::AppKey&) { return std::vector<domain::App>{}; };
    // The instance fake still holds the calls of the two plannings above, so the new ones are
    // counted from here.
    const auto asked = insts->calls().size();
    r = plan(newVersion("rolling", {kSiteA}));
    ASSERT_FALSE(r.error) << r.error->text();
    EXPECT_TRUE(r.result.Plan->Superseded.empty());
    EXPECT_EQ(insts->calls().size(), asked + 1);  // the file's own instance only
}

// The platform holds one app per version: a changed app under the same version cannot run
// beside its old copy.
TEST_F(SideBySide, AChangedAppNeedsANewVersion) {
    // The start shared by the expected messages; each row adds the strategy that made the change
    // impossible.
    const std::string refusal = "the application changed but appVersion did not: ";
    const struct {
        const char* name;
        const char* strategy;
        // Edits the configuration, the stored app or both before planning, so a row can produce
        // the difference from either side.
        std::function<void(config::OrvaneConfig&, domain::App&)> change;
        std::optional<std::string> want;
    } cases[] = {
        {"manifest", "blue-green", [](auto&, auto& a) { a.DeploymentManifest = "kind: Old\n"; },
         refusal + "blue-green needs a new appVersion (or deploymentStrategy: recreate)"},
        {"manifest", "rolling", [](auto&, auto& a) { a.DeploymentManifest = "kind: Old\n"; },
         refusal + "rolling needs a new appVersion (or deploymentStrategy: recreate)"},
        {"type", "blue-green", [](auto&, auto& a) { a.Deployment = "docker"; },
         refusal + "blue-green needs a new appVersion (or deploymentStrategy: recreate)"},
        {"rules", "rolling",
         [](auto& cfg, auto&) { cfg.Spec.Network = config::NetworkConfig{{{"tcp", 443, 443, "0.0.0.0/0"}}}; },
         refusal + "rolling needs a new appVersion (or deploymentStrategy: recreate)"},
        {"image", "blue-green",
         [](auto& cfg, auto& a) {
             // Both sides become Docker apps, so the image is the one thing that differs. Left as
             // "kubernetes", the stored app would be refused for its type and the row would say
             // nothing about images.
             cfg.Spec.K8sApp.reset();
             cfg.Spec.DockerApp = config::DockerApp{"", "nginx:1.28"};
             a.Deployment = "docker";
             a.ImagePath = "nginx:1.27";
         },
         refusal + "blue-green needs a new appVersion (or deploymentStrategy: recreate)"},
        {"same image", "blue-green",
         [](auto& cfg, auto& a) {
             // The counterpart to the row above: with equal images the same Docker setup must be
             // accepted.
             cfg.Spec.K8sApp.reset();
             cfg.Spec.DockerApp = config::DockerApp{"", "nginx:1.27"};
             a.Deployment = "docker";
             a.ImagePath = "nginx:1.27";
         },
         std::nullopt},
        {"manifest", "recreate", [](auto&, auto& a) { a.DeploymentManifest = "kind: Old\n"; }, std::nullopt},
        {"flavor only", "blue-green", [](auto&, auto&) {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // New fakes for each round, because the rows that expect a refusal check that no list call
        // was recorded, and an accepted row before them may have made one.
        apps = std::make_shared<FakeApps>();
        auto cfg = k8sFile({kSiteA});
        cfg.Spec.DeploymentStrategy = c.strategy;
        domain::App stored = storedApp(kManifest);
        c.change(cfg, stored);
        apps->answer = [stored](const Context&) { return stored; };
        apps->listed = [stored](const domain::AppKey&) { return std::vector<domain::App>{stored}; };
        // The instance runs "tiny" where the site asks for "small" in each round. The "flavor
        // only" row changes nothing else and must pass, which shows that an instance change alone
        // needs no new version.
        insts->answers = {{"site-a", runningOn(kSiteA, "tiny")}};
        auto r = plan(cfg);
        if (!c.want) {
            ASSERT_FALSE(r.error) << c.name << ": " << r.error->text();
            EXPECT_TRUE(r.result.Plan->Superseded.empty()) << c.name;  // its own version is not old
            continue;
        }
        ASSERT_TRUE(r.error) << c.name << " " << c.strategy;
        EXPECT_EQ(r.error->text(), *c.want) << c.name;
        EXPECT_FALSE(r.result.Plan);
        EXPECT_TRUE(apps->listCalls().empty()) << c.name;  // refused before looking further
    }
}

// plan() starts from these values when a test gives no options, so the tests above depend on the
// state check being on and on parallel queries.
TEST(PlanOptions, Defaults) {
    const PlanOptions o = DefaultPlanOptions();
    EXPECT_FALSE(o.DryRun);
    EXPECT_FALSE(o.Force);
    EXPECT_FALSE(o.SkipStateCheck);
    EXPECT_TRUE(o.ParallelQueries);
    EXPECT_EQ(o.Timeout, std::chrono::seconds(30));
}

}  // namespace
}  // namespace orvane::apply
