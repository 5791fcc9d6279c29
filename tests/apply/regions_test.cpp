// orvane apply with sites in two regions: the app is looked up, created and rolled back in each,
// and every instance runs the app of its own region (the emulator refuses an instance whose app
// its region does not hold).

#include <algorithm>

#include "tests/apply/harness.hpp"

namespace orvane::e2e {
namespace {

using ApplyRegions = ApplyTest;

const Target kSite1{"site-1"};
const Target kSite2US{"site-2", "medium", "US"};
const Target kSite3{"site-3"};

// The app acme/web 1.0.0 in the US, as the run would create it from d.
std::string createUSAppBody(const Deployment& d, const std::string& manifest = kManifest) {
    return R"({"region":"US","app":)" + createAppRecord(d, manifest) + "}";
}

Lines sorted(Lines l) {
    std::sort(l.begin(), l.end());
    return l;
}

TEST_F(ApplyRegions, ATwoRegionFileDeploysTheAppInEachAndThenPlansNothing) {
    Deployment d = deploymentOn({kSite1, kSite2US, kSite3});
    writeDeployment(d);
    auto r = apply({"--auto-approve", "--wait"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string body = "Application 'web' in 'EU': CREATE - Application does not exist\n  - Create new application\n"
                             "Application 'web' in 'US': CREATE - Application does not exist\n  - Create new application\n" +
                             instCreateLine(kSite1) + instCreateLine(kSite2US) + instCreateLine(kSite3);
    // Two apps of 30 s each, the instances' 2 minutes, 30 s, and --wait's 5 minutes.
    EXPECT_EQ(r.out, loading(dir.path) + planBlock(false, body, "Total actions: 5, Estimated duration: 8m30s") +
                         startLines(5, "8m30s", false) +
                         report({"CREATE web in EU", "CREATE web in US", "CREATE " + kInstance, "CREATE " + kInstance,
                                 "CREATE " + kInstance}));
    const Lines ops = operations();
    ASSERT_GE(ops.size(), 2u);
    EXPECT_EQ(Lines(ops.begin(), ops.begin() + 2), (Lines{"ShowApp", "ShowApp"})) << "the app is looked up in each region";
    EXPECT_EQ(records(), sorted({appRecord(), "app US acme/web 1.0.0", instRecord(kSite1), instRecord(kSite2US),
                                 instRecord(kSite3)}));
    EXPECT_NE(emu->records().find(R"("region":"US","record":{"key":{"organization":"acme","name":"web","version":"1.0.0"})"),
              std::string::npos);

    // The US app's default flavor is that of the US site.
    const std::string usApp = emu->records();
    EXPECT_NE(usApp.find(R"("defaultFlavor":{"name":"medium"})"), std::string::npos) << usApp;

    auto again = apply({"--auto-approve"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, loading(dir.path) +
                             planBlock(false, instNoneLine(kSite1) + instNoneLine(kSite2US) + instNoneLine(kSite3),
                                       "Total actions: 0, Estimated duration: 30s") +
                             "\n✅ No changes needed. Resources are already in desired state.\n");

    // The JSON plan keeps "app" for the first region and lists every region's under "apps".
    auto json = apply({"--dry-run", "--output", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    auto doc = emulator::parseJson(json.out);
    ASSERT_TRUE(doc) << json.out;
    const auto& plan = *doc->find("plan");
    EXPECT_EQ(plan.find("app")->find("region")->string(), "EU");
    const auto& apps = std::get<emulator::Json::Array>(plan.find("apps")->v);
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].find("region")->string(), "EU");
    EXPECT_EQ(apps[1].find("region")->string(), "US");
    EXPECT_EQ(apps[1].find("action")->string(), "NONE");
}

// The new app cannot be made in the second region: the first region's new app goes, and both
// regions' old apps and instances come back as they were.
TEST_F(ApplyRegions, AFailureInTheSecondRegionRollsBackBoth) {
    Deployment d = deploymentOn({kSite1, kSite2US});
    writeDeployment(d);
    seedApp(d, kOldManifest);
    ASSERT_EQ(emu->platformCall("CreateApp", createUSAppBody(d, kOldManifest), kToken), 200);
    seedInstance(kSite1);
    seedInstance(kSite2US);
    const std::string before = emu->records();
    // Someone else's app appears in the US between planning and its creation.
    emu->injectFault(R"({"op":"CreateApp","status":409,"match":"\"region\":\"US\"","body":)" +
                     quoted(R"({"message":"app already exists"})") + "}");
    auto r = apply({"--auto-approve", "--output", "json"});
    EXPECT_EQ(r.status, 1);
    const Lines err = splitLines(r.err);
    ASSERT_GE(err.size(), 2u);
    EXPECT_TRUE(err[err.size() - 2].starts_with("Error: deployment failed: failed to create app in US: ")) << r.err;
    const std::string on = "instance " + kInstance + " on op/";
    EXPECT_EQ(err.back(), "Restored: app acme/web version 1.0.0 (EU), app acme/web version 1.0.0 (US), " + on +
                              "site-1 (EU), " + on + "site-2 (US)");
    Lines deletions;
    for (const auto& l : err)
        if (l.find("[RecreateStrategy] Phase 2") != std::string::npos) deletions.push_back(l.substr(l.find('[')));
    EXPECT_EQ(deletions, (Lines{"[RecreateStrategy] Phase 2: Deleting existing application in EU",
                                "[RecreateStrategy] Phase 2 complete: deleted existing application in EU",
                                "[RecreateStrategy] Phase 2: Deleting existing application in US",
                                "[RecreateStrategy] Phase 2 complete: deleted existing application in US"}));
    EXPECT_NE(r.err.find("[ResourceManager] Successfully rolled back: web"), std::string::npos) << r.err;
    EXPECT_EQ(emu->records(), before) << "the old deployment in both regions, record for record";

    // The app's results name the region they acted in.
    auto doc = emulator::parseJson(r.out);
    ASSERT_TRUE(doc) << r.out;
    const auto& result = *doc->find("result");
    Lines apps;
    for (const auto& a : std::get<emulator::Json::Array>(result.find("completed_actions")->v))
        if (a.find("cloudlet") == nullptr) apps.push_back(a.find("type")->string() + " " + a.find("region")->string());
    EXPECT_EQ(apps, (Lines{"DELETE EU", "DELETE US", "CREATE EU"}));
    const auto& failed = std::get<emulator::Json::Array>(result.find("failed_actions")->v);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].find("region")->string(), "US");
}

}  // namespace
}  // namespace orvane::e2e
