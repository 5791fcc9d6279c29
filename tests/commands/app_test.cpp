// The app commands end to end: outputs, exit statuses and the bodies that reach the platform.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/commands/harness.hpp"

namespace orvane::e2e {
namespace {

using testing::Emulator;

// One emulator serves the whole suite, so the apps a test creates and the calls it logs would
// carry over into the next. Tests that drive the emulator directly therefore call reset() before
// their runs. The runs find it through ORVANE_BASE_URL.
class AppCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() { emu = new Emulator(noAuth()); }
    static void TearDownTestSuite() {
        delete emu;
        emu = nullptr;
    }
    // The app acme/shop 1.0 in EU, made through the command itself.
    static void createShop(const std::string& home) {
        // Handed to runCases to put the app in place. ASSERT_EQ returns from the function it
        // stands in, which must therefore be void; a failure ends this function but not its
        // caller.
        auto r = orvane(kCreateShop, home, {{"ORVANE_BASE_URL", emu->baseURL()}});
        ASSERT_EQ(r.out, "Application created successfully\n");
        ASSERT_EQ(r.status, 0);
    }
    static Emulator* emu;
};
Emulator* AppCommands::emu = nullptr;

const std::string kShopFilter = appFilter(kShopKey, "EU");
// Printed alike when the platform answers 404 and when it answers 200 without a matching record;
// the cart row shows the second case.
const std::string kNotFound = "Application acme/shop (version 1.0) not found in region EU\n";
// Without --default-flavor the flavor object still goes out, with an empty name, and the list of
// connections goes out empty. A manifest that was not given has no field at all.
const std::string kShopCreateBody =
    R"({"region":"EU","app":{"key":{"organization":"acme","name":"shop","version":"1.0"},"deployment":"kubernetes",)"
    R"("image_path":"registry.local/acme/shop:1.0","defaultFlavor":{"name":""},"required_outbound_connections":[]}})";

// A row holds the words, a fault for the emulator (empty for none), the expected output and
// status, and the calls the emulator should have logged; an empty list of calls means the command
// stopped before sending. The 409 row needs the app that createShop made. The create rows fix the
// order of the checks: with version, image and deployment all missing, the version is named; with
// only image or deployment missing, that one; an empty region is named once the rest is complete.
TEST_F(AppCommands, ShowListCreateDeleteOutcomes) {
    const std::vector<std::string> show = {"app", "show", "-o", "acme", "-n", "shop", "-v", "1.0", "-r", "EU"};
    // Deleting can be repeated: 404 prints the same success as 200 and exits 0, while 409 remains
    // an error. Without a version nothing is sent.
    const std::vector<std::string> del = {"app", "delete", "-o", "acme", "-n", "shop", "-v", "1.0", "-r", "EU"};
    // clang-format off
    const std::vector<Case> cases = {
        // show: the record, then the three kinds of failure in their order.
        {show, "", "Application details:\n&" + kShopRecord + "\n", 0, {call("ShowApp", 200, kShopFilter)}},
        {{"app", "show", "-o", "acme", "-n", "cart", "-v", "1.0", "-r", "EU"}, "",
         "Application acme/cart (version 1.0) not found in region EU\n", 1,
         {call("ShowApp", 200, appFilter(R"({"organization":"acme","name":"cart","version":"1.0"})", "EU"))}},
        {show, R"({"op":"ShowApp","status":404})", kNotFound, 1, {call("ShowApp", 404, kShopFilter)}},
        {{"app", "show", "-o", "acme", "-n", "shop", "-r", "EU"}, "",
         "Validation error: invalid application key: version is required\n", 1, {}},
        {{"app", "show", "-o", " \t", "-n", "shop", "-v", "1.0", "-r", "EU"}, "",
         "Validation error: invalid application key: organization is required\n", 1, {}},
        {{"app", "show", "-o", "acme", "-n", "shop", "-v", "1.0", "-r", ""}, "",
         "Validation error: region is required\n", 1, {}},
        {show, R"({"op":"ShowApp","status":400})",
         R"(Error showing app: operation ShowApp failed: resource app acme/shop version 1.0 in region EU: )"
         R"(failed to retrieve application: API error: {"status_code":400,"messages":["ShowApp failed with status 400",)"
         R"("{\"message\":\"injected fault: status 400\"}"]})"
         "\n",
         1, {call("ShowApp", 400, kShopFilter)}},
        {show, R"({"op":"ShowApp","message":"quota <reached>"})",
         R"(Error showing app: operation ShowApp failed: resource app acme/shop version 1.0 in region EU: )"
         R"(failed to retrieve application: ShowApp failed to parse response: API error: )"
         R"({"status_code":200,"messages":["quota \u003creached\u003e"]})"
         "\n",
         1, {call("ShowApp", 200, kShopFilter)}},

        // list: without --name the filter holds the organization only.
        {{"app", "list", "-o", "acme", "-r", "EU"}, "", "Applications:\n" + kShopRecord + "\n", 0,
         {call("ShowApp", 200, appFilter(kAcmeKey, "EU"))}},
        {{"app", "list", "-o", "acme", "-r", "US"}, "", "Applications:\n", 0,
         {call("ShowApp", 200, appFilter(kAcmeKey, "US"))}},
        {{"app", "list", "-o", "acme", "-n", "shop", "-v", "2.0", "-r", "EU"}, "", "Applications:\n", 0,
         {call("ShowApp", 200, appFilter(R"({"organization":"acme","name":"shop","version":"2.0"})", "EU"))}},
        {{"app", "list", "-o", "", "-r", "EU"}, "", "Applications:\n" + kShopRecord + "\n", 0,
         {call("ShowApp", 200, appFilter(R"({"organization":""})", "EU"))}},
        {{"app", "list", "-o", "acme", "-r", "EU"}, R"({"op":"ShowApp","status":404})", "Applications:\n", 0,
         {call("ShowApp", 404, appFilter(kAcmeKey, "EU"))}},
        {{"app", "list", "-o", "acme", "-r", "EU"}, R"({"op":"ShowApp","status":401,"body":"denied"})",
         R"(Error listing apps: operation ShowApps failed: resource app in region EU: failed to list applications: )"
         R"(API error: {"status_code":401,"messages":["ShowApps failed with status 401","denied"]})"
         "\n",
         1, {call("ShowApp", 401, appFilter(kAcmeKey, "EU"))}},
        {{"app", "list", "-o", "acme", "-r", ""}, "", "Error listing apps: region is required\n", 1, {}},

        // create: the key check, then the record's fields, then the region.
        {kCreateShop, "",
         R"(Error creating app: operation CreateApp failed: resource app acme/shop version 1.0 in region EU: )"
         R"(failed to create application: API error: {"status_code":409,"messages":["CreateApp failed with status 409",)"
         R"("{\"message\":\"app acme/shop version 1.0 already exists in region EU\"}"]})"
         "\n",
         1, {call("CreateApp", 409, kShopCreateBody)}},
        {{"app", "create", "-o", "acme", "-n", "shop", "-r", "EU"}, "",
         "Error creating app: invalid application key: version is required\n", 1, {}},
        {{"app", "create", "-o", "acme", "-n", "shop", "-v", "1.0", "-r", "EU", "--deployment", "docker"}, "",
         "Error creating app: image path is required\n", 1, {}},
        {{"app", "create", "-o", "acme", "-n", "shop", "-v", "1.0", "-r", "EU", "--image-path", "i"}, "",
         "Error creating app: deployment type is required\n", 1, {}},
        {{"app", "create", "-o", "acme", "-n", "shop", "-v", "1.0", "-r", "", "--image-path", "i", "--deployment", "d"},
         "", "Error creating app: region is required\n", 1, {}},

        // delete: a missing app counts as deleted.
        {del, "", "Application deleted successfully\n", 0, {call("DeleteApp", 200, kShopFilter)}},
        {{"app", "delete", "-o", "acme", "-n", "cart", "-v", "1.0", "-r", "EU"}, "", "Application deleted successfully\n",
         0, {call("DeleteApp", 404, appFilter(R"({"organization":"acme","name":"cart","version":"1.0"})", "EU"))}},
        {{"app", "delete", "-o", "acme", "-n", "shop", "-r", "EU"}, "",
         "Error deleting app: invalid application key: version is required\n", 1, {}},
        {del, R"({"op":"DeleteApp","status":409,"body":"busy"})",
         R"(Error deleting app: operation DeleteApp failed: resource app acme/shop version 1.0 in region EU: )"
         R"(failed to delete application: API error: {"status_code":409,"messages":["DeleteApp failed with status 409","busy"]})"
         "\n",
         1, {call("DeleteApp", 409, kShopFilter)}},
    };
    // clang-format on
    runCases(*emu, cases, createShop);
}

// Each record is checked twice: in the body that create sends, and in what show prints after
// reading it back. A field lost in either direction fails the case.
TEST_F(AppCommands, CreateSendsTheFlagsAsTheRecord) {
    TempDir home, dir;
    const Env env = {{"ORVANE_BASE_URL", emu->baseURL()}};
    const std::vector<std::string> base = {"app", "create", "-o", "acme", "-n", "shop", "-v", "1.0", "-r", "EU"};
    const std::string manifest = "apiVersion: v1\nkind: Pod\nmetadata: {name: \"a&b\"}\n";
    struct CreateCase {
        std::vector<std::string> flags;
        // Starts after the comma that follows the key and ends with the two braces that close the
        // app and the request, so it is no complete JSON text by itself.
        std::string body;    // the record after the key
        std::string record;  // what app show then prints after the key
    } cases[] = {
        {{"--image-path", "img", "--deployment", "docker"},
         R"("deployment":"docker","image_path":"img","defaultFlavor":{"name":""},"required_outbound_connections":[]}})",
         " Deployment:docker ImageType: ImagePath:img AllowServerless:false DefaultFlavor:{Name:} ServerlessConfig:<nil> "
         "DeploymentGenerator: DeploymentManifest: RequiredOutboundConnections:[] Fields:[]}"},
        {{"--image-path", "registry.local/shop:1.0", "--deployment", "kubernetes", "--default-flavor", "m4.small",
          "--manifest-file", dir.write("app.yaml", manifest)},
         R"("deployment":"kubernetes","image_path":"registry.local/shop:1.0","defaultFlavor":{"name":"m4.small"},)"
         R"("deployment_manifest":"apiVersion: v1\nkind: Pod\nmetadata: {name: \"a\u0026b\"}\n",)"
         R"("required_outbound_connections":[]}})",
         " Deployment:kubernetes ImageType: ImagePath:registry.local/shop:1.0 AllowServerless:false "
         "DefaultFlavor:{Name:m4.small} ServerlessConfig:<nil> DeploymentGenerator: DeploymentManifest:" +
             manifest + " RequiredOutboundConnections:[] Fields:[]}"},
        // An empty manifest file sends no manifest.
        {{"--image-path", "img", "--deployment", "docker", "--manifest-file", dir.write("empty.yaml", "")},
         R"("deployment":"docker","image_path":"img","defaultFlavor":{"name":""},"required_outbound_connections":[]}})",
         " Deployment:docker ImageType: ImagePath:img AllowServerless:false DefaultFlavor:{Name:} ServerlessConfig:<nil> "
         "DeploymentGenerator: DeploymentManifest: RequiredOutboundConnections:[] Fields:[]}"},
    };
    for (const auto& c : cases) {
        auto words = base;
        words.insert(words.end(), c.flags.begin(), c.flags.end());
        SCOPED_TRACE(describe(words));
        // The cases create the same key, so without a reset the second create would meet the first
        // app and fail with 409. The reset also empties the log of calls.
        emu->reset();
        auto r = orvane(words, home.path, env);
        EXPECT_EQ(r.out, "Application created successfully\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        r = orvane({"app", "show", "-o", "acme", "-n", "shop", "-v", "1.0", "-r", "EU"}, home.path, env);
        EXPECT_EQ(r.out, "Application details:\n&{Key:{Organization:acme Name:shop Version:1.0}" + c.record + "\n");
        // Exactly these two calls, in this order: create sends one request and does not look first
        // whether the app exists.
        EXPECT_EQ(seen(*emu), (std::vector<Seen>{
                                  call("CreateApp", 200, R"({"region":"EU","app":{"key":)" + kShopKey + "," + c.body),
                                  call("ShowApp", 200, kShopFilter)}));
    }
}

TEST_F(AppCommands, UnreadableManifestFailsBeforeSending) {
    TempDir home, dir;
    std::filesystem::create_directory(dir.path + "/sub");
    struct Miss {
        // In the first two rows reason is the system's own error text; in the last it comes from
        // the command's size limit.
        std::string path, reason;
    } cases[] = {
        {dir.path + "/missing.yaml", "No such file or directory"},
        {dir.path + "/sub", "Is a directory"},
        {"/dev/zero", "file is larger than 64 MiB"},  // endless: read up to a bound, then refused
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        emu->reset();
        // Neither a complete record nor an incomplete one is sent.
        for (auto extra : {std::vector<std::string>{"--image-path", "img", "--deployment", "docker"},
                           std::vector<std::string>{}}) {
            // The second round gives neither image nor deployment, which by itself would end in
            // "image path is required". The manifest error comes instead, so the file is read
            // before the record is checked.
            std::vector<std::string> words = {"app", "create", "-o", "acme", "-n", "shop", "-v", "1.0",
                                              "-r", "EU", "--manifest-file", c.path};
            words.insert(words.end(), extra.begin(), extra.end());
            auto r = orvane(words, home.path, {{"ORVANE_BASE_URL", emu->baseURL()}});
            // A command that fails while running reports on standard output alone, unlike a
            // missing required flag, which is reported on both streams.
            EXPECT_EQ(r.out, "Error creating app: failed to read manifest file " + c.path + ": " + c.reason + "\n");
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 1);
        }
        // One check covers both rounds, because the reset stands outside the inner loop.
        EXPECT_EQ(seen(*emu), std::vector<Seen>{});
    }
}

// The parser stops these before any service call (its own texts are tested with the help).
TEST_F(AppCommands, MissingRequiredFlagsSendNothing) {
    TempDir home;
    // Clears the calls of earlier tests, which would otherwise turn up in the check after the
    // loop.
    emu->reset();
    // All the missing flags are named in one message, in alphabetical order. Only a flag left out
    // counts as missing here: -r with an empty value passes the parser and meets the command's own
    // "region is required", as in the outcome table above.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"app", "show", "-o", "acme", "-r", "EU"}, R"(required flag(s) "name" not set)"},
        {{"app", "delete", "-n", "shop", "-r", "EU"}, R"(required flag(s) "org" not set)"},
        {{"app", "list", "-o", "acme"}, R"(required flag(s) "region" not set)"},
        {{"instance", "list", "-o", "acme", "-r", "EU"}, R"(required flag(s) "cloudlet", "cloudlet-org", "name" not set)"},
        {{"instance", "create", "-o", "a", "-n", "i", "-c", "c", "--cloudlet-org", "co", "-r", "EU", "-a", "shop"},
         R"(required flag(s) "flavor" not set)"},
    };
    for (const auto& [words, text] : cases) {
        SCOPED_TRACE(describe(words));
        auto r = orvane(words, home.path, {{"ORVANE_BASE_URL", emu->baseURL()}});
        EXPECT_EQ(r.out, text + "\n");
        // rfind from position 0 can match only at the very start, so this asks whether the text
        // begins that way; the rest of the usage is not compared.
        EXPECT_EQ(r.err.rfind("Error: " + text + "\nUsage:\n", 0), 0u) << r.err;
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_EQ(seen(*emu), std::vector<Seen>{});
}

}  // namespace
}  // namespace orvane::e2e
