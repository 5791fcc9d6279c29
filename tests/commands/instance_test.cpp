// The instance commands end to end, and a whole session of app and instance commands.

#include <gtest/gtest.h>

#include "tests/commands/harness.hpp"

namespace orvane::e2e {
namespace {

using testing::Emulator;

// Runs orvane as a separate process against an emulated platform and compares its printed text,
// its exit status and the calls the platform received. The first test is a table for runCases,
// which resets and seeds the emulator before each row, so the rows don't depend on one another.
// The second test has one emulator and no reset, so its steps work on what earlier steps left.
// Request bodies are compared as text, so the order of the JSON members counts.
const std::string kWeb1Filter = instanceFilter("acme", "web-1", "op", "site1", "EU");
// A change to the words of kCreateWeb1 must be made here too. The region comes first in this body
// but last in kWeb1Filter.
const std::string kWeb1CreateBody =
    R"({"region":"EU","appinst":{"key":{"organization":"acme","name":"web-1","cloudlet_key":{"organization":"op",)"
    R"("name":"site1"}},"app_key":{"organization":"acme","name":"shop","version":"1.0"},"flavor":{"name":"small"}}})";

// An empty argument stays in the line as a flag with an empty value: instance("list", "", "", "",
// "EU") gives -n "" -c "" --cloudlet-org "". The cloudlet's organization comes before its name, as
// in instanceFilter, though the flags are written the other way round. All parameters are strings,
// so swapped ones still compile.
std::vector<std::string> instance(const std::string& verb, const std::string& name, const std::string& cloudletOrg,
                                  const std::string& cloudlet, const std::string& region) {
    return {"instance", verb, "-o", "acme", "-n", name, "-c", cloudlet, "--cloudlet-org", cloudletOrg, "-r", region};
}

// Each row begins with web-1 in place and the app shop stored twice, as version 1.0 and with no
// version. That is why creating web-1 answers 409, and why one delete row doesn't take web-1 away
// from the next. Rows with an empty list of calls must be refused before the platform is
// contacted.
TEST(InstanceCommands, ShowListCreateDeleteOutcomes) {
    Emulator emu(noAuth());
    // runCases counts the recorded calls after this has run, so the creates made here don't show
    // among a row's own calls. A failed ASSERT leaves just this lambda: the failure is reported,
    // but the row still runs.
    auto seed = [&emu](const std::string& home) {
        for (const auto& words : {kCreateShop, kCreateWeb1}) {
            auto r = orvane(words, home, {{"ORVANE_BASE_URL", emu.baseURL()}});
            ASSERT_EQ(r.status, 0) << describe(words) << ": " << r.out;
        }
        // The app of the create without a version: the platform refuses an instance without its app.
        ASSERT_EQ(emu.platformCall("CreateApp", R"({"region":"EU","app":{"key":{"organization":"acme","name":"shop"}}})", ""),
                  200);
    };
    const auto show = instance("show", "web-1", "op", "site1", "EU");
    const auto list = instance("list", "", "", "", "EU");
    const auto del = instance("delete", "web-1", "op", "site1", "EU");
    // For a 404 from the platform. The web-2 row gets a 200 without a matching record and ends in
    // the same words, so the two kinds of absence read alike.
    const std::string web1Missing =
        "Error showing app instance: operation ShowAppInstance failed: resource app-instance acme/web-1 in region EU: "
        "app instance does not exist\n";
    // Completes the words from instance without adding -v. For web-2 on site2 the app_key sent is
    // then acme and shop alone, which matches the app that the seed stored without a version.
    auto create = [](std::vector<std::string> words) {
        words.insert(words.end(), {"-a", "shop", "-f", "small"});
        return words;
    };
    // clang-format off
    const std::vector<Case> cases = {
        // show: every failure, not-found included, is the one general line.
        {show, "", "Application instance details:\n&" + kWeb1Record + "\n", 0, {call("ShowAppInst", 200, kWeb1Filter)}},
        {instance("show", "web-2", "op", "site1", "EU"), "",
         "Error showing app instance: operation ShowAppInstance failed: resource app-instance acme/web-2 in region EU: "
         "app instance does not exist\n",
         1, {call("ShowAppInst", 200, instanceFilter("acme", "web-2", "op", "site1", "EU"))}},
        {show, R"({"op":"ShowAppInst","status":404})", web1Missing, 1, {call("ShowAppInst", 404, kWeb1Filter)}},
        {instance("show", "web-1", "op", " ", "EU"), "",
         "Error showing app instance: invalid app instance key: cloudlet name is required\n", 1, {}},
        {instance("show", "web-1", "op", "site1", ""), "", "Error showing app instance: region is required\n", 1, {}},
        {show, R"({"op":"ShowAppInst","message":"maintenance"})",
         R"(Error showing app instance: operation ShowAppInstance failed: resource app-instance acme/web-1 in region EU: )"
         R"(failed to retrieve app instance: ShowAppInstance failed to parse response: API error: )"
         R"({"status_code":200,"messages":["maintenance"]})"
         "\n",
         1, {call("ShowAppInst", 200, kWeb1Filter)}},

        // list: every part of the key is sent, empty or not.
        {list, "", "Application instances:\n" + kWeb1Record + "\n", 0,
         {call("ShowAppInst", 200, instanceFilter("acme", "", "", "", "EU"))}},
        {instance("list", "", "", "", "US"), "", "Application instances:\n", 0,
         {call("ShowAppInst", 200, instanceFilter("acme", "", "", "", "US"))}},
        {list, R"({"op":"ShowAppInst","status":404})", "Application instances:\n", 0,
         {call("ShowAppInst", 404, instanceFilter("acme", "", "", "", "EU"))}},
        {list, R"({"op":"ShowAppInst","status":400,"body":"bad filter"})",
         R"(Error listing app instances: operation ShowAppInstances failed: resource app-instance in region EU: )"
         R"(failed to list app instances: API error: {"status_code":400,"messages":["ShowAppInstances failed with status 400","bad filter"]})"
         "\n",
         1, {call("ShowAppInst", 400, instanceFilter("acme", "", "", "", "EU"))}},
        {instance("list", "", "", "", ""), "", "Error listing app instances: region is required\n", 1, {}},

        // create: the instance's app organization is --org; an empty version is left out.
        {kCreateWeb1, "",
         R"(Error creating app instance: operation CreateAppInstance failed: resource app-instance acme/web-1 in region EU: )"
         R"(failed to create app instance: API error: {"status_code":409,"messages":["CreateAppInstance failed with status 409",)"
         R"("{\"message\":\"app instance acme/web-1 on cloudlet op/site1 already exists in region EU\"}"]})"
         "\n",
         1, {call("CreateAppInst", 409, kWeb1CreateBody)}},
        {create(instance("create", "web-2", "op", "site2", "EU")), "", "Application instance created successfully\n", 0,
         {call("CreateAppInst", 200,
               R"({"region":"EU","appinst":{"key":{"organization":"acme","name":"web-2","cloudlet_key":{"organization":"op",)"
               R"("name":"site2"}},"app_key":{"organization":"acme","name":"shop"},"flavor":{"name":"small"}}})")}},
        {{"instance", "create", "-o", "acme", "-n", "web-2", "-c", "site2", "--cloudlet-org", "op", "-r", "EU", "-a",
          "shop", "-f", " \n"},
         "", "Error creating app instance: flavor name is required\n", 1, {}},
        {create(instance("create", "web-2", "", "site2", "EU")), "",
         "Error creating app instance: invalid app instance key: cloudlet organization is required\n", 1, {}},
        {create(instance("create", "web-2", "op", "site2", "")), "", "Error creating app instance: region is required\n",
         1, {}},

        // delete: a missing instance counts as deleted.
        {del, "", "Application instance deleted successfully\n", 0, {call("DeleteAppInst", 200, kWeb1Filter)}},
        {instance("delete", "web-9", "op", "site1", "EU"), "", "Application instance deleted successfully\n", 0,
         {call("DeleteAppInst", 404, instanceFilter("acme", "web-9", "op", "site1", "EU"))}},
        {instance("delete", "  ", "op", "site1", "EU"), "",
         "Error deleting app instance: invalid app instance key: name is required\n", 1, {}},
        {del, R"({"op":"DeleteAppInst","status":409,"body":"in use"})",
         R"(Error deleting app instance: operation DeleteAppInstance failed: resource app-instance acme/web-1 in region EU: )"
         R"(failed to delete app instance: API error: {"status_code":409,"messages":["DeleteAppInstance failed with status 409","in use"]})"
         "\n",
         1, {call("DeleteAppInst", 409, kWeb1Filter)}},
    };
    // clang-format on
    runCases(emu, cases, seed);
}

// A whole session with a login in every process: each command logs in once, then makes its call.
TEST(Session, AppAndInstanceLifecycle) {
    // The bytes c3 a9 are é in UTF-8, so the password has non-ASCII text to carry through the
    // login. A hex escape takes in every hex digit after it; here t and - end the escapes, where a
    // digit or a letter from a to f would not.
    const std::string password = "pw-\xc3\xa9t\xc3\xa9-7Q!";
    // This calls the harness function login. The local Seen of the same name further down hides
    // it, so the emulator has to be made first.
    Emulator emu(login("operator", password));
    TempDir home;
    const Env env = emu.clientEnv();
    // Used while the app exists and again as the last step, where the platform still answers 200
    // but orvane exits with 1.
    const auto showShop = std::vector<std::string>{"app", "show", "-o", "acme", "-n", "shop", "-v", "1.0", "-r", "EU"};
    const auto deleteShop = std::vector<std::string>{"app", "delete", "-o", "acme", "-n", "shop", "-v", "1.0", "-r", "EU"};
    // clang-format off
    struct Step {
        // The order of the steps matters: the app is created before its instance, and the instance
        // is deleted before the app.
        std::vector<std::string> words;
        std::string out;
        int status;
        // The command's own call only; the loop puts the login in front of it.
        Seen sent;
    } steps[] = {
        {kCreateShop, "Application created successfully\n", 0,
         call("CreateApp", 200,
              R"({"region":"EU","app":{"key":{"organization":"acme","name":"shop","version":"1.0"},"deployment":"kubernetes",)"
              R"("image_path":"registry.local/acme/shop:1.0","defaultFlavor":{"name":""},"required_outbound_connections":[]}})",
              true)},
        {showShop, "Application details:\n&" + kShopRecord + "\n", 0,
         call("ShowApp", 200, appFilter(kShopKey, "EU"), true)},
        {{"app", "list", "-o", "acme", "-r", "EU"}, "Applications:\n" + kShopRecord + "\n", 0,
         call("ShowApp", 200, appFilter(kAcmeKey, "EU"), true)},
        {kCreateWeb1, "Application instance created successfully\n", 0,
         call("CreateAppInst", 200, kWeb1CreateBody, true)},
        {instance("show", "web-1", "op", "site1", "EU"), "Application instance details:\n&" + kWeb1Record + "\n", 0,
         call("ShowAppInst", 200, kWeb1Filter, true)},
        {instance("list", "web-1", "op", "site1", "EU"), "Application instances:\n" + kWeb1Record + "\n", 0,
         call("ShowAppInst", 200, kWeb1Filter, true)},
        {instance("delete", "web-1", "op", "site1", "EU"), "Application instance deleted successfully\n", 0,
         call("DeleteAppInst", 200, kWeb1Filter, true)},
        {instance("list", "", "", "", "EU"), "Application instances:\n", 0,
         call("ShowAppInst", 200, instanceFilter("acme", "", "", "", "EU"), true)},
        {deleteShop, "Application deleted successfully\n", 0, call("DeleteApp", 200, appFilter(kShopKey, "EU"), true)},
        {showShop, "Application acme/shop (version 1.0) not found in region EU\n", 1,
         call("ShowApp", 200, appFilter(kShopKey, "EU"), true)},
    };
    // clang-format on
    const Seen login{"/api/v1/login", 200, false, R"({"password":"REDACTED","username":"operator"})"};
    std::vector<Seen> expected;
    for (const auto& s : steps) {
        SCOPED_TRACE(describe(s.words));
        // All steps share one home directory, so a token kept there and used again would show as a
        // missing login in the final comparison.
        auto r = orvane(s.words, home.path, env);
        EXPECT_EQ(r.out, s.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, s.status);
        // Added whatever the checks above found, so a failed step doesn't shift the expected list.
        // The record hides the password; the status 200 shows that it was accepted.
        expected.push_back(login);
        expected.push_back(s.sent);
    }
    // Ten steps with a login and a call each make 20 entries. An extra or missing call moves the
    // entries after it, and no trace names the step here.
    EXPECT_EQ(seen(emu), expected);
}

}  // namespace
}  // namespace orvane::e2e
