// --output json of the show and list commands: one document on standard output that reads back
// as the platform's records; on an error standard output stays empty.

#include <gtest/gtest.h>

#include "tests/commands/harness.hpp"

namespace orvane::e2e {
namespace {

using testing::Emulator;

// Runs the show and list commands with --output json and checks both output streams and the exit
// status. The tests share one emulator, so each resets it before making the records it needs with
// the create commands. Successful output is either parsed and rewritten, which leaves its
// whitespace out of the comparison, or compared byte for byte to fix the layout. The failure tests
// run without records: with the flag the message goes to standard error, without it to standard
// output.
const std::string kShopJson =
    R"({"key":{"organization":"acme","name":"shop","version":"1.0"},"deployment":"kubernetes",)"
    R"("image_path":"registry.local/acme/shop:1.0","defaultFlavor":{"name":""},"required_outbound_connections":[]})";
const std::string kWeb1Json =
    R"({"key":{"organization":"acme","name":"web-1","cloudlet_key":{"organization":"op","name":"site1"}},)"
    R"("app_key":{"organization":"acme","name":"shop","version":"1.0"},"flavor":{"name":"small"},)"
    R"("state":"Ready","power_state":"PowerOn"})";

// Other code relies on the positions here: withName replaces word 5, and the last test cuts off
// the final two words to remove the flag. kListAcme has the flag in its other form, with an equals
// sign.
const std::vector<std::string> kShowShop = {"app", "show", "-o", "acme", "-n", "shop", "-v", "1.0", "-r", "EU", "--output", "json"};
const std::vector<std::string> kListAcme = {"app", "list", "-o", "acme", "-r", "EU", "--output=json"};
const std::vector<std::string> kShowWeb1 = {"instance", "show", "-o", "acme", "-n", "web-1", "-c", "site1",
                                            "--cloudlet-org", "op", "-r", "EU", "--output", "json"};
const std::vector<std::string> kListWeb1 = {"instance", "list", "-o", "acme", "-n", "web-1", "-c", "site1",
                                            "--cloudlet-org", "op", "-r", "EU", "--output", "json"};

// The emulator lives from before the first test to after the last. The leading :: is needed
// because orvane has a testing namespace of its own, which would be found first.
class JsonOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() { emu = new Emulator(noAuth()); }
    static void TearDownTestSuite() {
        delete emu;
        emu = nullptr;
    }
    static testing::RunResult run(const std::vector<std::string>& words, const std::string& home) {
        return orvane(words, home, {{"ORVANE_BASE_URL", emu->baseURL()}});
    }
    // The records that a case starts from, made through the commands themselves.
    static void make(const std::vector<std::vector<std::string>>& commands, const std::string& home) {
        // Stops at the first command that fails, but the ASSERT leaves only make, so the calling
        // test goes on. An app must come before its instance in the list.
        for (const auto& words : commands) ASSERT_EQ(run(words, home).status, 0) << describe(words);
    }
    static Emulator* emu;
};
Emulator* JsonOutput::emu = nullptr;

// Fits lines that begin like kShowShop and kCreateShop: app, show, -o, acme, -n, shop, where shop
// is word 5. In kListAcme word 5 is EU, so the region would be changed instead. The words are
// taken by value, so the shared constants stay as they are.
std::vector<std::string> withName(std::vector<std::string> words, const std::string& name) {
    words[5] = name;  // the value of -n
    return words;
}

// What the document holds, in the compact form, so that it is compared member by member.
std::string compact(const std::string& doc) {
    auto parsed = emulator::parseJson(doc);
    // The returned text can't equal an expected document, so the comparison fails and shows the
    // parser's reason.
    if (!parsed) return "unreadable: " + parsed.error().text();
    return emulator::writeJson(*parsed);
}

TEST_F(JsonOutput, DocumentsReadBackAsThePlatformsRecords) {
    const auto cart = withName(kCreateShop, "cart");
    // The search includes the quotes, so it finds the name and not the shop inside image_path.
    // That path must stay, because the cart command differs from kCreateShop only in its -n value.
    const std::string cartJson = [] {
        std::string s = kShopJson;
        s.replace(s.find("\"shop\""), 6, "\"cart\"");
        return s;
    }();
    struct Case {
        // Commands run after the reset, in this order; an empty list leaves the platform without
        // records.
        std::vector<std::vector<std::string>> made;
        std::vector<std::string> words;
        std::string want;
    } cases[] = {
        {{}, kListAcme, "[]"},
        {{kCreateShop}, kListAcme, "[" + kShopJson + "]"},
        {{kCreateShop, cart}, kListAcme, "[" + cartJson + "," + kShopJson + "]"},  // the platform sorts by name
        {{kCreateShop}, kShowShop, kShopJson},
        {{}, kListWeb1, "[]"},
        {{kCreateShop, kCreateWeb1}, kListWeb1, "[" + kWeb1Json + "]"},
        {{kCreateShop, kCreateWeb1}, kShowWeb1, kWeb1Json},
    };
    TempDir home;
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.words));
        emu->reset();
        make(c.made, home.path);
        auto r = run(c.words, home.path);
        EXPECT_EQ(compact(r.out), c.want);
        // Checked on the raw text, since compact drops whitespace: exactly one newline must follow
        // the closing bracket.
        EXPECT_TRUE(r.out.ends_with("}\n") || r.out.ends_with("]\n"));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(JsonOutput, TwoSpaceIndentation) {
    TempDir home;
    emu->reset();
    make({kCreateShop}, home.path);
    auto r = run(kShowShop, home.path);
    // An empty array stays on one line as [], while an object with members is opened out.
    EXPECT_EQ(r.out,
              "{\n"
              "  \"key\": {\n"
              "    \"organization\": \"acme\",\n"
              "    \"name\": \"shop\",\n"
              "    \"version\": \"1.0\"\n"
              "  },\n"
              "  \"deployment\": \"kubernetes\",\n"
              "  \"image_path\": \"registry.local/acme/shop:1.0\",\n"
              "  \"defaultFlavor\": {\n"
              "    \"name\": \"\"\n"
              "  },\n"
              "  \"required_outbound_connections\": []\n"
              "}\n");
}

// An error keeps its words and its status, on standard error.
TEST_F(JsonOutput, ErrorsLeaveStandardOutputEmpty) {
    // clang-format off
    struct Case {
        std::vector<std::string> words;
        std::string fault;
        // With a newline at the end this is the whole expected text; without one it is only how
        // the text begins.
        std::string err;
    } cases[] = {
        {withName(kShowShop, "cart"), "", "Application acme/cart (version 1.0) not found in region EU\n"},
        {{"app", "show", "-o", "acme", "-n", "shop", "-r", "EU", "--output", "json"}, "",
         "Validation error: invalid application key: version is required\n"},
        {kShowShop, R"({"op":"ShowApp","status":400,"body":"no"})",
         "Error showing app: operation ShowApp failed: resource app acme/shop version 1.0 in region EU: failed to "
         "retrieve application: API error: {\"status_code\":400,\"messages\":[\"ShowApp failed with status 400\",\"no\"]}\n"},
        {kListAcme, R"({"op":"ShowApp","status":401,"body":"denied"})",
         "Error listing apps: operation ShowApps failed: resource app in region EU: failed to list applications: API "
         "error: {\"status_code\":401,\"messages\":[\"ShowApps failed with status 401\",\"denied\"]}\n"},
        {kShowWeb1, "", "Error showing app instance: "},
        {kListWeb1, R"({"op":"ShowAppInst","status":403,"body":"no"})", "Error listing app instances: "},
        // Only json is known; nothing is sent.
        {{"app", "list", "-o", "acme", "-r", "EU", "--output", "yaml"}, "",
         "Error: invalid argument \"yaml\" for \"--output\" flag: the format is json\n"},
    };
    // clang-format on
    TempDir home;
    // No records are made after the reset, which is why kShowWeb1 fails without a scripted fault.
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.words));
        emu->reset();
        if (!c.fault.empty()) emu->injectFault(c.fault);
        const size_t before = seen(*emu).size();
        auto r = run(c.words, home.path);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
        if (c.err.ends_with("\n")) {
            EXPECT_EQ(r.err, c.err);
        } else {
            EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
        }
        // The row is picked by its expected text, so rewording that text in the table can switch
        // this check off.
        if (c.err.starts_with("Error: invalid argument")) {
            EXPECT_EQ(seenSince(*emu, before).size(), 0u);
        }
    }
}

// Without the flag the same failure is the line on standard output the commands always print.
TEST_F(JsonOutput, WithoutTheFlagErrorsStayOnStandardOutput) {
    TempDir home;
    emu->reset();
    auto words = withName(kShowShop, "cart");
    // Drops --output and json, which leaves 10 of the 12 words.
    words.resize(words.size() - 2);
    auto r = run(words, home.path);
    EXPECT_EQ(r.out, "Application acme/cart (version 1.0) not found in region EU\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace orvane::e2e
