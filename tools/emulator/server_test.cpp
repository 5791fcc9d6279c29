/*
 * Runs the emulator's HTTP server on a loopback port and checks from the client side what it
 * answers, keeps and counts. The fixture starts a server on its own thread before a test and stops
 * it afterwards; string builders make the request bodies, and streamed answers are split back into
 * records for comparison. Controller calls carry a token fetched by the first one that needs it,
 * while the endpoints under /_control/ inject faults, change timing and read counters without a
 * token. Readiness follows a clock that a test can push forward, whereas delays, latency and hung
 * calls take real time. A restart keeps the cached token, so a test that has already logged in
 * must clear it before its next controller call.
 */
#include "tools/emulator/server.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "tools/emulator/json.hpp"

namespace orvane::emulator {
namespace {

using namespace std::chrono_literals;

const std::string kCtrl = "/api/v1/auth/ctrl/";

// A default-constructed value stands for a call without an answer: status 0 and an empty body.
// Tests of lost answers check answered, not the status.
struct Reply {
    bool answered = false;  // false: the connection ended without an answer
    int status = 0;
    std::string body;
};

// Records of the controller bodies, in the client's own member order.
std::string appBody(std::string_view region, std::string_view org, std::string_view name, std::string_view version,
                    bool create = false) {
    // An empty name or version is left out of the key, but an empty organization is sent as "".
    // The values are pasted in without JSON escaping, so they must not hold quotes or backslashes.
    std::string key = "{\"organization\":\"" + std::string(org) + "\"";
    if (!name.empty()) key += ",\"name\":\"" + std::string(name) + "\"";
    if (!version.empty()) key += ",\"version\":\"" + std::string(version) + "\"";
    key += "}";
    std::string reg = "\"region\":\"" + std::string(region) + "\"";
    // The create form puts the region first and sends an empty array of connections; the other
    // form puts the region last and sends null. The server therefore has to cope with both orders
    // and both values.
    if (create)
        return "{" + reg + ",\"app\":{\"key\":" + key +
               ",\"deployment\":\"kubernetes\",\"image_path\":\"r.example/a:1\",\"defaultFlavor\":{\"name\":\"\"},"
               "\"required_outbound_connections\":[]}}";
    return "{\"app\":{\"key\":" + key + ",\"defaultFlavor\":{\"name\":\"\"},\"required_outbound_connections\":null}," +
           reg + "}";
}

// Unlike appBody, this writes the four key members even when they are empty, so an instance filter
// reaches the server with "" in the places that should match everything.
std::string instBody(std::string_view region, std::string_view org, std::string_view name, std::string_view corg,
                     std::string_view cname, bool create = false) {
    std::string key = "{\"organization\":\"" + std::string(org) + "\",\"name\":\"" + std::string(name) +
                      "\",\"cloudlet_key\":{\"organization\":\"" + std::string(corg) + "\",\"name\":\"" +
                      std::string(cname) + "\"}}";
    std::string reg = "\"region\":\"" + std::string(region) + "\"";
    // The app is fixed to shop 1.0 of the instance's own organization, which is why tests call
    // addShop() before they create instances. A test that needs another version replaces "1.0" in
    // the finished text.
    if (create)
        return "{" + reg + ",\"appinst\":{\"key\":" + key + ",\"app_key\":{\"organization\":\"" + std::string(org) +
               "\",\"name\":\"shop\",\"version\":\"1.0\"},\"flavor\":{\"name\":\"small\"}}}";
    return "{\"appinst\":{\"key\":" + key + ",\"app_key\":{\"organization\":\"\"},\"flavor\":{\"name\":\"\"}}," + reg +
           "}";
}

// The records of a streamed answer, each as its JSON text.
std::vector<std::string> records(const std::string& body) {
    // The body holds one {"data":...} object per line, so an empty body gives no records. Every
    // entry is parsed and written again, which means that comparisons see writeJson's spelling and
    // not the raw bytes.
    std::vector<std::string> out;
    size_t start = 0;
    while (start < body.size()) {
        size_t nl = body.find('\n', start);
        // Without a final newline nl is npos, and the huge length that results is cut by substr to
        // the rest of the body.
        auto entry = parseJson(body.substr(start, nl - start));
        EXPECT_TRUE(entry) << body;
        // The failed expectation has already marked the test; stopping here returns the records
        // read so far.
        if (!entry) break;
        const Json* data = entry->find("data");
        EXPECT_TRUE(data) << body;
        if (data) out.push_back(writeJson(*data));
        // Steps past the newline, or to the end when there is none, so a last line with or without
        // a newline is read once.
        start = nl == std::string::npos ? body.size() : nl + 1;
    }
    return out;
}

// Reduces a record to its key so that filter tests can compare identities without the other
// members. The record must have a key member; text that does not parse gives "".
std::string keyOf(const std::string& recordJson) {
    auto j = parseJson(recordJson);
    return j ? writeJson(*j->find("key")) : "";
}

// Owns one running server at a time. start() and halt() come in pairs, and halt() must have
// finished before the members go, because both the server's clock and the serving thread use this
// object.
class EmulatorTest : public ::testing::Test {
protected:
    void SetUp() override { start({}); }
    void TearDown() override { halt(); }

    // Port 0 lets the system choose a free port, so test runs side by side do not collide. The
    // bind comes before the thread because requests need port_, which is known from its result.
    void start(Options o) {
        o.port = 0;
        o.quiet = true;
        // The clock is real time plus skew_, so it also moves on by itself between two calls of
        // advance(). It reads the fixture from the server's side, hence the atomic.
        server_ = std::make_unique<Server>(std::move(o), [this] { return std::chrono::steady_clock::now() + skew_.load(); });
        auto port = server_->bind();
        ASSERT_TRUE(port) << port.error().text();
        port_ = *port;
        serving_ = std::thread([this] { server_->run(); });
    }

    // The order matters: stop() makes run() return, the join waits for that, and only then may the
    // server be destroyed. With no server it does nothing, so TearDown can follow a test that has
    // already halted.
    void halt() {
        if (!server_) return;
        server_->stop();
        serving_.join();
        server_.reset();
    }

    // Records, faults and counters start afresh with the new server, but token_ and skew_ stay as
    // they were.
    void restart(Options o) {
        halt();
        start(std::move(o));
    }

    // Uses a new client, and so a new connection, for each request; the connection counts in the
    // last test depend on this. The timeouts keep a call that is never answered from blocking the
    // test for ever.
    Reply request(const std::string& method, const std::string& path, const std::string& body,
                  const httplib::Headers& headers = {}) {
        httplib::Client c("127.0.0.1", port_);
        c.set_connection_timeout(2s);
        c.set_read_timeout(5s);
        httplib::Result r = method == "GET" ? c.Get(path, headers) : c.Post(path, headers, body, "application/json");
        // A refused connection, a reset and a timeout all end here and look the same to the
        // caller.
        if (!r) return {};
        return {true, r->status, r->body};
    }

    // A failed login marks the test but still returns "", so the next call() tries to log in
    // again.
    std::string login() {
        Reply r = request("POST", "/api/v1/login", R"({"password":"demo-password","username":"demo"})");
        EXPECT_EQ(r.status, 200) << r.body;
        auto j = parseJson(r.body);
        return j && j->find("token") ? j->find("token")->string() : "";
    }

    // A controller call with a valid token.
    Reply call(const std::string& op, const std::string& body) {
        // This writes token_ without a lock. Tests that call from several threads must fill it
        // beforehand, through addShop() or login(), so that the threads only read it.
        if (token_.empty()) token_ = login();
        return request("POST", kCtrl + op, body, {{"Authorization", "Bearer " + token_}});
    }

    // The app that instBody's instances of `org` run: the platform refuses instances without it.
    void addShop(std::string_view region = "EU", std::string_view org = "acme") {
        // Expects 200, so it works once per region and organization until a reset or restart; a
        // second call would meet the 409 for an existing app.
        ASSERT_EQ(call("CreateApp", appBody(region, org, "shop", "1.0", true)).status, 200);
    }

    Reply control(const std::string& path, const std::string& body = "") {
        // The listings are read with GET and the other paths are posted. A new endpoint that is
        // read must be added here, or it would be sent as a POST.
        bool get = path == "requests" || path == "inflight" || path == "records" || path == "availability" ||
                   path == "connections";
        return request(get ? "GET" : "POST", "/_control/" + path, body);
    }

    // Moves the server's clock of readiness forward.
    void advance(std::chrono::nanoseconds d) { skew_ = skew_.load() + d; }

    // Read by the server through its clock while the test runs. advance() loads and stores in two
    // steps, so it should be called from the test's own thread alone.
    std::atomic<std::chrono::nanoseconds> skew_{std::chrono::nanoseconds::zero()};
    std::unique_ptr<Server> server_;
    std::thread serving_;
    int port_ = 0;
    // Empty means that no login has been made yet, or that a test wants a new one after a restart.
    std::string token_;
};

// Checks that an error carries a non-empty "message" string, not how it is worded. A failed
// assertion leaves this helper but not the test that called it.
void expectJsonMessage(const Reply& r, int status) {
    EXPECT_EQ(r.status, status) << r.body;
    auto j = parseJson(r.body);
    ASSERT_TRUE(j) << r.body;
    const Json* m = j->find("message");
    ASSERT_TRUE(m && m->isString() && !m->string().empty()) << r.body;
}

TEST_F(EmulatorTest, LoginChecksCredentialsAndBody) {
    // The table separates bodies that cannot be read from credentials that do not fit. Broken
    // JSON, a top-level array or a number as password gives 400; a missing or null member is well
    // formed and gives 401. Unknown members are ignored, and the username is case-sensitive.
    struct Case {
        const char* body;
        int status;
    } cases[] = {
        {R"({"password":"demo-password","username":"demo"})", 200},
        {R"({"username":"demo","password":"demo-password","extra":1})", 200},
        {R"({"password":"wrong","username":"demo"})", 401},
        {R"({"password":"demo-password","username":"Demo"})", 401},
        {R"({})", 401},
        {R"({"password":5,"username":"demo"})", 400},
        {R"({"password":"demo-password","username":null})", 401},
        {R"(["demo","demo-password"])", 400},
        {R"(not json)", 400},
        {R"({"password":"demo-password","username":"demo"} trailing)", 400},
        {"", 400},
    };
    for (auto& c : cases) {
        Reply r = request("POST", "/api/v1/login", c.body);
        if (c.status == 200) {
            EXPECT_EQ(r.status, 200) << c.body;
            auto j = parseJson(r.body);
            ASSERT_TRUE(j && j->find("token") && j->find("token")->isString()) << r.body;
            EXPECT_EQ(j->find("token")->string().size(), 64u);
        } else {
            // The failures are reported from inside the helper, so the trace is what tells which
            // case was running.
            SCOPED_TRACE(c.body);
            expectJsonMessage(r, c.status);
        }
    }
    EXPECT_NE(login(), login()) << "each login hands out a new token";
}

TEST_F(EmulatorTest, ControllerPathsNeedAValidBearerToken) {
    std::string token = login();
    struct Case {
        const char* name;
        httplib::Headers headers;
        bool accepted;
    } cases[] = {
        {"none", {}, false},
        {"unknown token", {{"Authorization", "Bearer nope"}}, false},
        {"empty token", {{"Authorization", "Bearer "}}, false},
        {"other scheme", {{"Authorization", "Basic " + token}}, false},
        {"valid", {{"Authorization", "Bearer " + token}}, true},
    };
    for (auto op : {"CreateApp", "ShowApp", "DeleteApp", "CreateAppInst", "ShowAppInst", "DeleteAppInst"}) {
        // The app and instance operations read different objects from the body, so the operation's
        // name decides which builder fits.
        std::string body = std::string(op).ends_with("Inst") ? instBody("EU", "o", "n", "co", "cn")
                                                             : appBody("EU", "o", "n", "1");
        for (auto& c : cases) {
            SCOPED_TRACE(std::string(op) + " with " + c.name);
            Reply r = request("POST", kCtrl + op, body, c.headers);
            // The accepted case asserts just that the token check was passed; what follows it
            // depends on the operation and on the records left by earlier rounds.
            if (c.accepted) EXPECT_NE(r.status, 401) << r.body;
            else expectJsonMessage(r, 401);
        }
    }
}

TEST_F(EmulatorTest, NoAuthAndStaticTokenModes) {
    // Goes through request() and not call(), which would log in first and send a token of its own.
    // With noAuth, both a missing and an unknown token are accepted.
    Options noAuth;
    noAuth.noAuth = true;
    restart(noAuth);
    EXPECT_EQ(request("POST", kCtrl + "ShowApp", appBody("EU", "o", "", "")).status, 200);
    EXPECT_EQ(request("POST", kCtrl + "ShowApp", appBody("EU", "o", "", ""), {{"Authorization", "Bearer x"}}).status, 200);

    Options withToken;
    // The configured token works without a login, while a call without a token is still refused.
    withToken.token = "fixed-token";
    restart(withToken);
    EXPECT_EQ(request("POST", kCtrl + "ShowApp", appBody("EU", "o", "", ""), {{"Authorization", "Bearer fixed-token"}}).status,
              200);
    EXPECT_EQ(request("POST", kCtrl + "ShowApp", appBody("EU", "o", "", "")).status, 401);
}

TEST_F(EmulatorTest, AppLifecycleEchoesTheRecordPerRegion) {
    // The same text is sent twice, so the 409 comes from an exact repetition. The US copy has the
    // same key and is accepted, which shows that the region is part of a record's identity.
    std::string create = appBody("EU", "acme", "shop", "1.0", true);
    ASSERT_EQ(call("CreateApp", create).status, 200);
    expectJsonMessage(call("CreateApp", create), 409);
    ASSERT_EQ(call("CreateApp", appBody("US", "acme", "shop", "1.0", true)).status, 200) << "regions are apart";

    Reply shown = call("ShowApp", appBody("EU", "acme", "shop", "1.0"));
    EXPECT_EQ(shown.status, 200);
    // The sent text is parsed and written again so that both sides have the same spacing and
    // escaping; the members must still come back in the order they were sent.
    auto sent = parseJson(create);
    ASSERT_TRUE(sent);
    EXPECT_EQ(shown.body, "{\"data\":" + writeJson(*sent->find("app")) + "}\n") << "one record, as it was sent";

    EXPECT_EQ(call("DeleteApp", appBody("EU", "acme", "shop", "1.0")).status, 200);
    expectJsonMessage(call("DeleteApp", appBody("EU", "acme", "shop", "1.0")), 404);
    // A show that finds nothing is a 200 with an empty body. The 404 is kept for the delete of a
    // missing record.
    Reply gone = call("ShowApp", appBody("EU", "acme", "shop", "1.0"));
    EXPECT_EQ(gone.status, 200);
    EXPECT_EQ(gone.body, "");
    EXPECT_EQ(records(call("ShowApp", appBody("US", "acme", "", "")).body).size(), 1u);
}

TEST_F(EmulatorTest, AppFilterFieldsLeftEmptyMatchEverything) {
    // clang-format off
    for (auto [org, name, version] : {std::tuple{"acme", "shop", "1.0"}, {"acme", "shop", "2.0"}, {"acme", "web", "1.0"},
                                      {"other", "shop", "1.0"}})
        ASSERT_EQ(call("CreateApp", appBody("EU", org, name, version, true)).status, 200);
    // clang-format on
    auto key = [](const char* o, const char* n, const char* v) {
        // Must spell the key exactly as writeJson does, since keys are compared as text.
        return std::string("{\"organization\":\"") + o + "\",\"name\":\"" + n + "\",\"version\":\"" + v + "\"}";
    };
    // clang-format off
    struct Case {
        const char* org;
        const char* name;
        const char* version;
        std::vector<std::string> want;
    } cases[] = {
        {"acme", "shop", "1.0", {key("acme", "shop", "1.0")}},
        {"acme", "shop", "", {key("acme", "shop", "1.0"), key("acme", "shop", "2.0")}},
        {"acme", "", "", {key("acme", "shop", "1.0"), key("acme", "shop", "2.0"), key("acme", "web", "1.0")}},
        {"", "shop", "1.0", {key("acme", "shop", "1.0"), key("other", "shop", "1.0")}},
        {"", "", "", {key("acme", "shop", "1.0"), key("acme", "shop", "2.0"), key("acme", "web", "1.0"),
                      key("other", "shop", "1.0")}},
        {"acme", "shop", "3.0", {}},
        {"nobody", "", "", {}},
    };
    // clang-format on
    for (auto& c : cases) {
        // The rows cover two kinds of empty field: an empty version is absent from the body, and
        // an empty organization is sent as "". Both must match everything.
        Reply r = call("ShowApp", appBody("EU", c.org, c.name, c.version));
        ASSERT_EQ(r.status, 200);
        std::vector<std::string> got;
        for (auto& rec : records(r.body)) got.push_back(keyOf(rec));
        // Compares the order as well as the content, so a show has to list its records in a stable
        // order.
        EXPECT_EQ(got, c.want) << c.org << "/" << c.name << "/" << c.version;
    }
    // Delete takes the exact key: an empty version names no app.
    EXPECT_EQ(call("DeleteApp", appBody("EU", "acme", "shop", "")).status, 404);
}

TEST_F(EmulatorTest, InstanceLifecycleReportsStateAndFilters) {
    addShop();
    std::string create = instBody("EU", "acme", "shop-1", "op", "site1", true);
    ASSERT_EQ(call("CreateAppInst", create).status, 200);
    expectJsonMessage(call("CreateAppInst", create), 409);
    // Same name on a second cloudlet, then another name on a site1 that belongs to another
    // operator: each differs from the first instance in a part of the key, so none of them is a
    // duplicate.
    ASSERT_EQ(call("CreateAppInst", instBody("EU", "acme", "shop-1", "op", "site2", true)).status, 200);
    ASSERT_EQ(call("CreateAppInst", instBody("EU", "acme", "shop-2", "op2", "site1", true)).status, 200);

    Reply one = call("ShowAppInst", instBody("EU", "acme", "shop-1", "op", "site1"));
    auto sent = parseJson(create);
    ASSERT_TRUE(sent);
    // The answer is expected to be the sent record plus the two state members. As the texts are
    // compared, these must follow the sent members in this order.
    Json want = *sent->find("appinst");
    want.set("state", Json{std::string("Ready")});
    want.set("power_state", Json{std::string("PowerOn")});
    EXPECT_EQ(one.body, "{\"data\":" + writeJson(want) + "}\n");

    // clang-format off
    struct Case {
        // Stored are shop-1 on op/site1, shop-1 on op/site2 and shop-2 on op2/site1. Asking for
        // site1 alone therefore finds two, one from each operator, and acme alone finds all three.
        const char *org, *name, *corg, *cname;
        size_t want;
    } cases[] = {
        {"acme", "", "", "", 3},     {"acme", "shop-1", "", "", 2}, {"", "", "", "site1", 2},
        {"", "", "op2", "", 1},      {"acme", "shop-1", "op", "site2", 1}, {"acme", "shop-3", "", "", 0},
    };
    // clang-format on
    for (auto& c : cases)
        EXPECT_EQ(records(call("ShowAppInst", instBody("EU", c.org, c.name, c.corg, c.cname)).body).size(), c.want)
            << c.org << "/" << c.name << "@" << c.corg << "/" << c.cname;
    // The region is not a filter that an empty key opens up: nothing was created in US, so nothing
    // is shown.
    EXPECT_EQ(records(call("ShowAppInst", instBody("US", "", "", "", "")).body).size(), 0u);

    EXPECT_EQ(call("DeleteAppInst", instBody("EU", "acme", "shop-1", "op", "site1")).status, 200);
    expectJsonMessage(call("DeleteAppInst", instBody("EU", "acme", "shop-1", "op", "site1")), 404);
    EXPECT_EQ(records(call("ShowAppInst", instBody("EU", "acme", "", "", "")).body).size(), 2u);
}

TEST_F(EmulatorTest, BadBodiesGet400WithAMessage) {
    // The cases go down level by level: the JSON itself, the top-level object, the region, the app
    // or appinst object, the key and its members. Wrong types are refused in shows and deletes
    // too, where they might otherwise pass as a filter that matches nothing.
    struct Case {
        const char* op;
        const char* body;
    } cases[] = {
        {"CreateApp", "not json"},
        {"CreateApp", "[]"},
        {"CreateApp", R"({"region":"EU","app":{}} x)"},
        {"CreateApp", R"({"app":{"key":{"organization":"a"}}})"},
        {"CreateApp", R"({"region":7,"app":{"key":{"organization":"a"}}})"},
        {"CreateApp", R"({"region":"EU"})"},
        {"CreateApp", R"({"region":"EU","app":"shop"})"},
        {"ShowApp", R"({"region":"EU","app":{"key":"acme"}})"},
        {"ShowApp", R"({"region":"EU","app":{"key":{"organization":1}}})"},
        {"DeleteApp", R"({"region":"EU","app":{"key":{"organization":"a","version":1.0}}})"},
        {"CreateAppInst", R"({"region":"EU","appinst":[]})"},
        {"ShowAppInst", R"({"region":"EU","appinst":{"key":{"cloudlet_key":"x"}}})"},
        {"DeleteAppInst", R"({"region":"EU","appinst":{"key":{"name":true}}})"},
        {"DeleteAppInst", R"({"region":"EU","appinst":{"key":{"cloudlet_key":{"name":[]}}}})"},
        {"ShowAppInst", "\xff\xfe"},
        {"ShowAppInst", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.body);
        expectJsonMessage(call(c.op, c.body), 400);
    }
    EXPECT_EQ(call("ShowApp", appBody("EU", "", "", "")).status, 200) << "still serving";
}

TEST_F(EmulatorTest, UnknownPathsAndMethods) {
    // None of these requests carries a token, so path and method are judged before authorization:
    // an unknown path is 404 and a known path with the wrong method is 405, not 401.
    expectJsonMessage(request("POST", "/api/v1/auth/ctrl/UpdateApp", "{}"), 404);
    expectJsonMessage(request("GET", "/", ""), 404);
    expectJsonMessage(request("GET", "/api/v1/login", ""), 405);
    expectJsonMessage(request("GET", kCtrl + "ShowApp", ""), 405);
}

TEST_F(EmulatorTest, StatusFaultsHitTheNextCallsOfTheirOperationInOrder) {
    // Faults for one operation form a queue. The first is used twice, then the second once, as it
    // gives no count, so the shows below get 503, 503, 500 and then 200. A fault's body replaces
    // the usual message object.
    ASSERT_EQ(control("faults", R"([{"op":"ShowApp","status":503,"count":2},{"op":"ShowApp","status":500,"body":"boom"}])")
                  .status,
              200);
    std::string body = appBody("EU", "acme", "", "");
    expectJsonMessage(call("ShowApp", body), 503);
    EXPECT_EQ(call("CreateApp", appBody("EU", "acme", "shop", "1.0", true)).status, 200) << "other operations unaffected";
    expectJsonMessage(call("ShowApp", body), 503);
    Reply custom = call("ShowApp", body);
    EXPECT_EQ(custom.status, 500);
    EXPECT_EQ(custom.body, "boom");
    EXPECT_EQ(call("ShowApp", body).status, 200);

    // A fault hits whether or not the call carries a token; "*" spares the login.
    ASSERT_EQ(control("faults", R"({"op":"*","status":429})").status, 200);
    // The "*" fault is pending during this login and must still be there for the next controller
    // call, which has no token and gets 429 where it would otherwise get 401.
    EXPECT_EQ(login().empty(), false);
    EXPECT_EQ(request("POST", kCtrl + "DeleteAppInst", instBody("EU", "a", "b", "c", "d")).status, 429);
    // The login can be hit when a fault names it.
    ASSERT_EQ(control("faults", R"({"op":"login","status":502})").status, 200);
    EXPECT_EQ(request("POST", "/api/v1/login", R"({"password":"demo-password","username":"demo"})").status, 502);
}

TEST_F(EmulatorTest, FaultsFromTheCommandLine) {
    Options o;
    // The parse results are dereferenced directly, so these texts must be valid fault flags. The
    // second one has no count and hits once.
    for (auto fault : {"CreateApp:409:1", "ShowApp:reset"}) o.faults.push_back(*parseFault(fault));
    restart(o);
    expectJsonMessage(call("CreateApp", appBody("EU", "acme", "shop", "1.0", true)), 409);
    EXPECT_EQ(call("CreateApp", appBody("EU", "acme", "shop", "1.0", true)).status, 200);
    EXPECT_FALSE(call("ShowApp", appBody("EU", "acme", "", "")).answered);
    // One record shows two things: the reset fault is used up, and of the two creates just the
    // second one landed.
    EXPECT_EQ(records(call("ShowApp", appBody("EU", "acme", "", "")).body).size(), 1u);
}

TEST_F(EmulatorTest, ResetEndsTheConnectionUnansweredAndDoesNothing) {
    addShop();
    ASSERT_EQ(control("faults", R"({"op":"CreateAppInst","reset":true,"count":2})").status, 200);
    std::string create = instBody("EU", "acme", "i", "op", "s", true);
    EXPECT_FALSE(call("CreateAppInst", create).answered);
    EXPECT_FALSE(call("CreateAppInst", create).answered);
    // The two reset calls left no instance behind, so the create below gets 200 and not 409. The
    // faults with "after" do the opposite: they perform the call and then lose the answer.
    EXPECT_EQ(records(call("ShowAppInst", instBody("EU", "", "", "", "")).body).size(), 0u);
    EXPECT_EQ(call("CreateAppInst", create).status, 200);
}

TEST_F(EmulatorTest, MessageFaultAddsAMessageEntryToTheStream) {
    ASSERT_EQ(call("CreateApp", appBody("EU", "acme", "shop", "1.0", true)).status, 200);
    ASSERT_EQ(control("faults", R"({"op":"ShowApp","message":"region is <down>"})").status, 200);
    Reply r = call("ShowApp", appBody("EU", "acme", "", ""));
    EXPECT_EQ(r.status, 200);
    auto entries = records(r.body);
    // The message entry follows the matching records and does not change the 200, so a client has
    // to look inside the stream to notice it.
    ASSERT_EQ(entries.size(), 2u) << r.body;
    EXPECT_EQ(entries[1], R"({"message":"region is \u003cdown\u003e"})");
    EXPECT_EQ(records(call("ShowApp", appBody("EU", "acme", "", "")).body).size(), 1u);

    // Nothing matching: the message entry alone.
    ASSERT_EQ(control("faults", R"({"op":"ShowAppInst","message":"busy"})").status, 200);
    EXPECT_EQ(call("ShowAppInst", instBody("EU", "", "", "", "")).body, "{\"data\":{\"message\":\"busy\"}}\n");
}

TEST_F(EmulatorTest, DelayAndLatencyHoldTheAnswerBack) {
    // Measures with the real clock, since advance() does not shorten these waits. The lower bounds
    // hold on a slow machine too; the upper bound at the end needs a local call to take less than
    // 200ms.
    auto timed = [&] {
        auto t0 = std::chrono::steady_clock::now();
        Reply r = call("ShowApp", appBody("EU", "", "", ""));
        EXPECT_EQ(r.status, 200);
        return std::chrono::steady_clock::now() - t0;
    };
    // Logging in now keeps the login out of the first measured time.
    token_ = login();
    ASSERT_EQ(control("faults", R"({"op":"ShowApp","delay":"60ms"})").status, 200);
    EXPECT_GE(timed(), 60ms);
    ASSERT_EQ(control("latency", R"({"latency":"200ms","jitter":"5ms"})").status, 200);
    EXPECT_GE(timed(), 200ms);
    // The token still works after the reset, because timed() expects a 200 without a new login.
    ASSERT_EQ(control("reset", "{}").status, 200);
    EXPECT_LT(timed(), 200ms) << "reset restores the latency of the flags";
}

TEST_F(EmulatorTest, StopEndsAPendingDelay) {
    ASSERT_EQ(control("faults", R"({"op":"ShowApp","delay":"10m"})").status, 200);
    // Filled before the thread starts, so that the caller below reads token_ and does not write
    // it. The fault is for ShowApp and leaves this login alone.
    token_ = login();
    std::thread caller([&] { call("ShowApp", appBody("EU", "", "", "")); });
    // Gives the call time to reach its delay; a stop that came earlier would not test the wait.
    std::this_thread::sleep_for(50ms);
    auto t0 = std::chrono::steady_clock::now();
    // Stops the server while the call is still held for ten minutes. TearDown later finds no
    // server and does nothing.
    halt();
    caller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

TEST_F(EmulatorTest, ControlRejectsBadFaults) {
    // Each body breaks one rule: a known operation is needed, along with an effect; status
    // excludes both reset and after; count starts at 1; state belongs to CreateAppInst and must be
    // a non-empty string; message does not go with login. The batch has a valid first entry and
    // must be refused as a whole.
    for (auto body : {"nope", "[1]", R"({"status":503})", R"({"op":"ShowApps","status":503})",
                      R"({"op":"ShowApp"})", R"({"op":"ShowApp","status":503,"reset":true})",
                      R"({"op":"ShowApp","status":"503"})", R"({"op":"ShowApp","status":99})",
                      R"({"op":"ShowApp","status":503,"count":0})", R"({"op":"ShowApp","delay":"later"})",
                      R"({"op":"login","message":"x"})", R"([{"op":"ShowApp","status":503},{"op":"x","status":503}])",
                      R"({"op":"ShowApp","state":"CreateError"})", R"({"op":"CreateAppInst","state":""})",
                      R"({"op":"CreateAppInst","state":5})", R"({"op":"CreateApp","after":99})",
                      R"({"op":"CreateApp","after":"later"})", R"({"op":"CreateApp","after":true})",
                      R"({"op":"CreateApp","after":502,"status":502})"}) {
        SCOPED_TRACE(body);
        expectJsonMessage(control("faults", body), 400);
    }
    // Many of the refused bodies name ShowApp, so one that had been queued in spite of its 400
    // would hit this call.
    EXPECT_EQ(call("ShowApp", appBody("EU", "", "", "")).status, 200) << "a rejected batch adds nothing";
    expectJsonMessage(control("latency", R"({"latency":5})"), 400);
}

TEST_F(EmulatorTest, RequestListingShowsWhatClientsSentButNoPassword) {
    token_ = login();
    std::string create = appBody("EU", "acme", "shop", "1.0", true);
    ASSERT_EQ(call("CreateApp", create).status, 200);
    // Sent without a token on purpose, to get an entry with status 401 into the listing.
    request("POST", kCtrl + "ShowApp", appBody("EU", "", "", ""));
    control("faults", R"({"op":"ShowApp","reset":true})");
    call("ShowApp", appBody("EU", "", "", ""));

    Reply listing = control("requests");
    ASSERT_EQ(listing.status, 200);
    EXPECT_EQ(listing.body.find("demo-password"), std::string::npos);
    auto j = parseJson(listing.body);
    ASSERT_TRUE(j);
    auto& items = std::get<Json::Array>(j->v);
    // Login, create, the show without a token and the reset show make four; the control call that
    // set the fault is not listed.
    ASSERT_EQ(items.size(), 4u) << listing.body;
    // Gives a member as JSON text, so strings come with their quotes and booleans and numbers
    // without. The member must exist.
    auto field = [&](size_t i, const char* name) { return writeJson(*items[i].find(name)); };
    EXPECT_EQ(field(0, "path"), R"("/api/v1/login")");
    EXPECT_EQ(field(0, "authorization"), "false");
    // The password's value is replaced, while the rest of the body keeps its members and order.
    // The create body below comes back unchanged.
    EXPECT_EQ(items[0].find("body")->string(), R"({"password":"REDACTED","username":"demo"})");
    EXPECT_EQ(field(1, "path"), "\"" + kCtrl + "CreateApp\"");
    EXPECT_EQ(items[1].find("body")->string(), create);
    EXPECT_EQ(field(1, "authorization"), "true");
    EXPECT_EQ(field(1, "content_type"), R"("application/json")");
    EXPECT_EQ(field(1, "status"), "200");
    EXPECT_EQ(field(2, "authorization"), "false");
    EXPECT_EQ(field(2, "status"), "401");
    EXPECT_EQ(field(3, "status"), "0") << "a reset call is listed with status 0";

    ASSERT_EQ(control("reset", "{}").status, 200);
    EXPECT_EQ(control("requests").body, "[]");
    EXPECT_EQ(call("ShowApp", appBody("EU", "", "", "")).body, "") << "reset forgets the records";
}

TEST_F(EmulatorTest, ConcurrentCreatesAllLand) {
    // Besides creating the app this fills token_, which the eight threads then share for reading.
    addShop();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // The names run from i0 to i79 without repetition (thread 7 ends with 7 * 10 + 9), so
            // each create must succeed and the total must be 80.
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ(call("CreateAppInst", instBody("EU", "acme", "i" + std::to_string(t * 10 + i), "op", "s", true))
                              .status,
                          200);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(records(call("ShowAppInst", instBody("EU", "acme", "", "", "")).body).size(), 80u);
}

TEST_F(EmulatorTest, ShowAppReturnsTheManifestAndOutboundRulesAsCreated) {
    // The planner compares what comes back with the deployment file: nothing may be lost.
    std::string app = R"({"key":{"organization":"acme","name":"web","version":"1"},"deployment":"kubernetes",)"
                      R"("deployment_manifest":"kind: Deployment\nspec: {}\n","required_outbound_connections":)"
                      R"([{"protocol":"tcp","port_range_min":443,"port_range_max":443,"remote_cidr":"0.0.0.0/0"},)"
                      R"({"protocol":"UDP","port_range_min":53,"port_range_max":53,"remote_cidr":"10.0.0.0/8"}]})";
    ASSERT_EQ(call("CreateApp", R"({"region":"EU","app":)" + app + "}").status, 200);
    // Compares the complete text: the line breaks in the manifest, the order of the rules and the
    // capitals of "UDP" must survive storing and showing.
    EXPECT_EQ(records(call("ShowApp", appBody("EU", "acme", "web", "1")).body), std::vector<std::string>{app});
}

TEST_F(EmulatorTest, InstancesAreKeptPerCloudlet) {
    addShop();
    for (auto cloudlet : {"site-1", "site-2"})
        ASSERT_EQ(call("CreateAppInst", instBody("EU", "acme", "web-1-instance", "op", cloudlet, true)).status, 200);
    // The repetition is refused for the cloudlet it names, although the same name was accepted on
    // both sites just before.
    expectJsonMessage(call("CreateAppInst", instBody("EU", "acme", "web-1-instance", "op", "site-2", true)), 409);
    EXPECT_EQ(records(call("ShowAppInst", instBody("EU", "acme", "web-1-instance", "op", "site-1")).body).size(), 1u);
    EXPECT_EQ(call("DeleteAppInst", instBody("EU", "acme", "web-1-instance", "op", "site-1")).status, 200);
    auto left = records(call("ShowAppInst", instBody("EU", "acme", "", "", "")).body);
    ASSERT_EQ(left.size(), 1u);
    // Checks that the delete took the instance on the named cloudlet and not merely one of the
    // two.
    EXPECT_NE(left[0].find("site-2"), std::string::npos);
}

TEST_F(EmulatorTest, SkipAndMatchAimAFaultAtOneCall) {
    // Calls 1 and 2 pass, 3 and 4 fail, 5 passes; a match fault counts only the calls it matches.
    addShop();
    // addShop() has to come first, as its CreateApp would use up one of the two skipped calls. The
    // match is looked for in the request body; its quotes keep it from fitting a longer name such
    // as "site-20".
    ASSERT_EQ(control("faults", R"([{"op":"CreateApp","status":400,"skip":2,"count":2},)"
                                R"({"op":"DeleteAppInst","status":400,"match":"\"site-2\""}])")
                  .status,
              200);
    std::vector<int> statuses;
    for (int i = 0; i < 5; ++i)
        statuses.push_back(call("CreateApp", appBody("EU", "acme", "a" + std::to_string(i), "1", true)).status);
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 400, 400, 200}));

    for (auto cloudlet : {"site-1", "site-2", "site-3"})
        ASSERT_EQ(call("CreateAppInst", instBody("EU", "acme", "i", "op", cloudlet, true)).status, 200);
    // These two deletes do not match, so they neither fail nor use up the fault. It then hits the
    // first delete for site-2 and is gone for the second.
    EXPECT_EQ(call("DeleteAppInst", instBody("EU", "acme", "i", "op", "site-1")).status, 200);
    EXPECT_EQ(call("DeleteAppInst", instBody("EU", "acme", "i", "op", "site-3")).status, 200);
    EXPECT_EQ(call("DeleteAppInst", instBody("EU", "acme", "i", "op", "site-2")).status, 400);
    EXPECT_EQ(call("DeleteAppInst", instBody("EU", "acme", "i", "op", "site-2")).status, 200);

    // The flag form: the 2nd call is the first one hit.
    Options o;
    o.faults.push_back(*parseFault("DeleteApp#2:400:1"));
    restart(o);
    // The new server does not know the token of the old one, so the next call must log in again.
    token_.clear();
    for (int i = 0; i < 2; ++i) ASSERT_EQ(call("CreateApp", appBody("EU", "acme", "a" + std::to_string(i), "1", true)).status, 200);
    EXPECT_EQ(call("DeleteApp", appBody("EU", "acme", "a0", "1")).status, 200);
    // The delete that follows gets 200 and not 404, which shows that the refused call left the app
    // in place.
    EXPECT_EQ(call("DeleteApp", appBody("EU", "acme", "a1", "1")).status, 400);
    EXPECT_EQ(call("DeleteApp", appBody("EU", "acme", "a1", "1")).status, 200);
}

TEST_F(EmulatorTest, InFlightCountsOverlappingCallsAndResetRestartsTheMaximum) {
    addShop();
    // Set after addShop(), which is thus not slowed. Each create is held for at least 150ms, long
    // enough for six threads to overlap; without that the maximum would depend on scheduling.
    ASSERT_EQ(control("latency", R"({"latency":"150ms","jitter":""})").status, 200);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] { call("CreateAppInst", instBody("EU", "acme", "i", "op", "s" + std::to_string(t), true)); });
    for (auto& th : threads) th.join();
    EXPECT_EQ(control("inflight").body, R"({"current":0,"max":6})") << "six calls held by the latency overlap";
    EXPECT_EQ(control("requests").status, 200);
    EXPECT_EQ(control("inflight").body, R"({"current":0,"max":6})") << "control calls are not platform calls";
    ASSERT_EQ(control("reset", "{}").status, 200);
    // The maximum starts again from the calls in progress at the reset, here none.
    EXPECT_EQ(control("inflight").body, R"({"current":0,"max":0})");
}

TEST_F(EmulatorTest, RecordsListsEverythingLeftApartFromItsKind) {
    EXPECT_EQ(control("records").body, "[]");
    std::string app = appBody("US", "acme", "shop", "1.0", true);
    ASSERT_EQ(call("CreateApp", app).status, 200);
    addShop("EU");
    ASSERT_EQ(call("CreateAppInst", instBody("EU", "acme", "i", "op", "s", true)).status, 200);
    auto list = parseJson(control("records").body);
    ASSERT_TRUE(list);
    auto& items = std::get<Json::Array>(list->v);
    ASSERT_EQ(items.size(), 3u);
    // The US app was created first but is listed second, and the instance comes last: the listing
    // is grouped by kind and is not in order of creation.
    EXPECT_EQ(items[1].find("kind")->string(), "app");
    EXPECT_EQ(items[1].find("region")->string(), "US");
    // An app's record is listed as it was sent; an instance's record also has its state, as in a
    // show.
    EXPECT_EQ(writeJson(*items[1].find("record")), writeJson(*parseJson(app)->find("app")));
    EXPECT_EQ(items[2].find("kind")->string(), "appinst");
    EXPECT_EQ(items[2].find("region")->string(), "EU");
    EXPECT_EQ(items[2].find("record")->find("state")->string(), "Ready");
}

// The state of each instance a show answers with, in order.
std::vector<std::string> states(const Reply& r) {
    std::vector<std::string> out;
    for (auto& rec : records(r.body)) {
        auto j = parseJson(rec);
        const Json* st = j ? j->find("state") : nullptr;
        // A "?" stands for a record without a readable state, so the result keeps one entry per
        // record and a mismatch stays at its position.
        out.push_back(st && st->isString() ? st->string() : "?");
    }
    return out;
}

TEST_F(EmulatorTest, RefusesWhatThePlatformRefuses) {
    addShop("US");
    ASSERT_EQ(call("CreateApp", appBody("EU", "acme", "shop", "2.0", true)).status, 200);
    // instBody's instances run acme/shop 1.0, which EU does not hold (US does; EU has 2.0 only).
    Reply noApp = call("CreateAppInst", instBody("EU", "acme", "i", "op", "s1", true));
    expectJsonMessage(noApp, 404);
    EXPECT_NE(noApp.body.find("app acme/shop version 1.0 not found in region EU"), std::string::npos) << noApp.body;
    // Leaving out app_key is treated as an app that is not found, whereas an app_key of the wrong
    // type makes the body invalid.
    expectJsonMessage(call("CreateAppInst", R"({"region":"EU","appinst":{"key":{"organization":"acme","name":"i"}}})"),
                      404);
    expectJsonMessage(call("CreateAppInst", R"({"region":"US","appinst":{"key":{},"app_key":"shop"}})"), 400);
    // A refused create must leave nothing behind.
    EXPECT_EQ(records(call("ShowAppInst", instBody("EU", "", "", "", "")).body).size(), 0u);

    // An app in use stays, naming its instances; another region's or version's do not count.
    addShop("EU");
    for (int i = 1; i <= 7; ++i)
        ASSERT_EQ(call("CreateAppInst", instBody("EU", "acme", "i", "op", "s" + std::to_string(i), true)).status, 200);
    Reply inUse = call("DeleteApp", appBody("EU", "acme", "shop", "1.0"));
    expectJsonMessage(inUse, 400);
    // Seven instances are too many to name: the message gives the full count, lists five and sums
    // up the rest, 7 - 5 = 2, as "and 2 more".
    EXPECT_NE(inUse.body.find("still has 7 instances: app instance acme/i on cloudlet op/s1, "), std::string::npos)
        << inUse.body;
    EXPECT_NE(inUse.body.find(" and 2 more"), std::string::npos) << inUse.body;
    // Both of these apps share a name with the one in use. They can be deleted because instances
    // are counted by region and version as well.
    EXPECT_EQ(call("DeleteApp", appBody("US", "acme", "shop", "1.0")).status, 200);
    EXPECT_EQ(call("DeleteApp", appBody("EU", "acme", "shop", "2.0")).status, 200);
    for (int i = 1; i <= 7; ++i)
        ASSERT_EQ(call("DeleteAppInst", instBody("EU", "acme", "i", "op", "s" + std::to_string(i))).status, 200);
    EXPECT_EQ(call("DeleteApp", appBody("EU", "acme", "shop", "1.0")).status, 200) << "free once its instances are gone";
}

TEST_F(EmulatorTest, InstancesAreCreatingUntilTheirReadyTimeHasPassed) {
    Options o;
    // Must be set through a restart, as it is an option of the server; the control endpoint
    // further down changes it on a running one.
    o.readyAfter = 2s;
    restart(o);
    addShop();
    ASSERT_EQ(call("CreateAppInst", instBody("EU", "acme", "i", "op", "s1", true)).status, 200);
    auto shown = [&] { return states(call("ShowAppInst", instBody("EU", "acme", "", "", ""))); };
    EXPECT_EQ(shown(), std::vector<std::string>{"Creating"});
    // One of the two seconds has passed, plus the little real time the calls took. The second step
    // reaches the limit, and from then on the instance is Ready.
    advance(1s);
    EXPECT_EQ(shown(), std::vector<std::string>{"Creating"});
    advance(1s);
    EXPECT_EQ(shown(), std::vector<std::string>{"Ready"});

    // The control form applies to the instances created after it; reset restores the flag.
    ASSERT_EQ(control("readiness", R"({"readyAfter":"0"})").status, 200);
    ASSERT_EQ(call("CreateAppInst", instBody("EU", "acme", "i", "op", "s2", true)).status, 200);
    ASSERT_EQ(control("readiness", R"({"readyAfter":"1m"})").status, 200);
    ASSERT_EQ(call("CreateAppInst", instBody("EU", "acme", "i", "op", "s3", true)).status, 200);
    // The ready time is fixed at creation. s2 was made with 0 and stays Ready although the setting
    // is 1m by now, which applies to s3 alone.
    EXPECT_EQ(shown(), (std::vector<std::string>{"Ready", "Ready", "Creating"}));
    ASSERT_EQ(control("reset", "{}").status, 200);
    // The reset has removed the app together with the instances, so it is needed again before a
    // create.
    addShop();
    ASSERT_EQ(call("CreateAppInst", instBody("EU", "acme", "i", "op", "s1", true)).status, 200);
    advance(1s);
    EXPECT_EQ(shown(), std::vector<std::string>{"Creating"}) << "2s again after the reset";
    // The value must be a string that reads as a duration; the number 2 is refused because it has
    // no unit.
    for (auto bad : {"{}", R"({"readyAfter":"soon"})", R"({"readyAfter":2})", "[]", "x"}) {
        SCOPED_TRACE(bad);
        expectJsonMessage(control("readiness", bad), 400);
    }
}

TEST_F(EmulatorTest, StateFaultsFixWhatAnInstanceReports) {
    addShop();
    // By cloudlet (match) and by the Nth creation (skip); the others become ready as usual.
    ASSERT_EQ(control("faults", R"([{"op":"CreateAppInst","state":"CreateError","match":"\"s2\""},)"
                                R"({"op":"CreateAppInst","state":"Creating","skip":2}])")
                  .status,
              200);
    // s1 is the first call skipped by the second fault. s2 is taken by the first fault and does
    // not count as skipped, so s3 is the second one skipped and s4 is hit. s5 finds both faults
    // used up.
    for (auto cloudlet : {"s1", "s2", "s3", "s4", "s5"})
        ASSERT_EQ(call("CreateAppInst", instBody("EU", "acme", "i", "op", cloudlet, true)).status, 200) << cloudlet;
    // An hour is far beyond the ready time, so an instance that still reports Creating is held
    // there by its fault.
    advance(std::chrono::hours(1));
    EXPECT_EQ(states(call("ShowAppInst", instBody("EU", "acme", "", "", ""))),
              (std::vector<std::string>{"Ready", "CreateError", "Ready", "Creating", "Ready"}));

    // The flag form of the same fault, which also hits a single creation.
    Options o;
    o.faults.push_back(*parseFault("CreateAppInst:state=CreateError"));
    restart(o);
    token_.clear();
    addShop();
    ASSERT_EQ(call("CreateAppInst", instBody("EU", "acme", "i", "op", "s1", true)).status, 200);
    EXPECT_EQ(states(call("ShowAppInst", instBody("EU", "acme", "", "", ""))), std::vector<std::string>{"CreateError"});
}

TEST_F(EmulatorTest, AfterFaultsPerformTheCallAndLoseTheAnswer) {
    struct Case {
        const char* fault;
        bool answered;
        int status;
    } cases[] = {
        {R"({"op":"CreateAppInst","after":502})", true, 502},
        {R"({"op":"CreateAppInst","after":"reset"})", false, 0},
        {R"({"op":"CreateAppInst","after":"hang"})", false, 0},
    };
    addShop();
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(control("faults", c.fault).status, 200);
        // A new cloudlet for each case, s1 to s3, so that a create never meets the instance of the
        // case before.
        std::string cloudlet = "s" + std::to_string(++n);
        httplib::Client client("127.0.0.1", port_);
        // This timeout is why the test uses its own client: request() would wait five seconds for
        // the hung call.
        client.set_read_timeout(300ms);  // gives up on the hung call
        auto r = client.Post(kCtrl + "CreateAppInst", {{"Authorization", "Bearer " + token_}},
                             instBody("EU", "acme", "i", "op", cloudlet, true), "application/json");
        EXPECT_EQ(bool(r), c.answered);
        if (r) expectJsonMessage({true, r->status, r->body}, c.status);
        EXPECT_EQ(records(call("ShowAppInst", instBody("EU", "acme", "i", "op", cloudlet)).body).size(), 1u)
            << "performed";
        // This is what a client sees when it repeats a create whose answer was lost: the instance
        // is already there.
        expectJsonMessage(call("CreateAppInst", instBody("EU", "acme", "i", "op", cloudlet, true)), 409);
    }
    // The hung call ends once its client has left.
    auto until = std::chrono::steady_clock::now() + 10s;
    // Polls until the server has noticed that the client left; the deadline lets the check below
    // fail instead of looping for ever. The polling itself is not counted as a call in progress.
    while (control("inflight").body.find("\"current\":0") == std::string::npos && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(control("inflight").body.substr(0, 12), R"({"current":0)");

    // A delete, too, is performed before its answer is lost.
    ASSERT_EQ(control("faults", R"({"op":"DeleteAppInst","after":503})").status, 200);
    expectJsonMessage(call("DeleteAppInst", instBody("EU", "acme", "i", "op", "s1")), 503);
    // The client was told 503, yet the instance is gone.
    EXPECT_EQ(records(call("ShowAppInst", instBody("EU", "acme", "i", "op", "s1")).body).size(), 0u);
}

TEST_F(EmulatorTest, StopEndsAHungCall) {
    addShop();
    ASSERT_EQ(control("faults", R"({"op":"CreateAppInst","after":"hang"})").status, 200);
    std::thread caller([&] { call("CreateAppInst", instBody("EU", "acme", "i", "op", "s", true)); });
    auto until = std::chrono::steady_clock::now() + 10s;
    // Waits until the server counts the call as in progress, so the stop meets a call that has
    // arrived. A fixed pause could be too short on a slow machine.
    while (control("inflight").body.find("\"current\":1") == std::string::npos && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    auto t0 = std::chrono::steady_clock::now();
    // Has to end the hung call from the server's side, while its client is still waiting.
    halt();
    caller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

TEST_F(EmulatorTest, AvailabilityKeepsTheFewestReadyPerCloudletAndApp) {
    Options o;
    o.readyAfter = 1s;
    restart(o);
    addShop();
    ASSERT_EQ(call("CreateApp", appBody("EU", "acme", "shop", "2.0", true)).status, 200);
    auto create = [&](const char* cloudlet, const char* version) {
        std::string body = instBody("EU", "acme", std::string("i-") + version, "op", cloudlet, true);
        // instBody writes version 1.0, which is replaced here. The search includes the quotes, so
        // the name "i-1.0" earlier in the body is not hit, and the 5 is the length of "1.0" with
        // its quotes.
        body.replace(body.find("\"1.0\""), 5, std::string("\"") + version + "\"");
        ASSERT_EQ(call("CreateAppInst", body).status, 200) << body;
    };
    auto remove = [&](const char* cloudlet, const char* version) {
        ASSERT_EQ(call("DeleteAppInst", instBody("EU", "acme", std::string("i-") + version, "op", cloudlet)).status, 200);
    };
    auto entry = [](const char* cloudlet, int ready, int minReady) {
        // The app is named without a version: instances of 1.0 and 2.0 on a cloudlet are counted
        // together, which is what makes a change of version visible as a gap or as none.
        return fmt::format(R"({{"region":"EU","cloudlet":{{"organization":"op","name":"{}"}},)"
                           R"("app":{{"organization":"acme","name":"shop"}},"ready":{},"minReady":{}}})",
                           cloudlet, ready, minReady);
    };
    EXPECT_EQ(control("availability").body, "[]");
    create("s1", "1.0");
    create("s2", "1.0");
    // The time before the first instance is ready does not count against minReady. Both entries
    // start at 0, yet s1 ends with a minimum of 1.
    EXPECT_EQ(control("availability").body, "[" + entry("s1", 0, 0) + "," + entry("s2", 0, 0) + "]") << "none ready yet";
    advance(1s);
    // A release on s1 that waits for the new version: never below one.
    create("s1", "2.0");
    advance(1s);  // nobody looks while 2.0 becomes ready, before 1.0 goes
    // On s1 the ready count goes 1, 2, 1. The server has to notice that 2.0 became ready in the
    // meantime; if it still took it for creating, this delete would bring the minimum down to 0.
    remove("s1", "1.0");
    // A release on s2 that does not wait: a moment with none ready.
    create("s2", "2.0");
    // Here 2.0 has just been created, so deleting 1.0 leaves none ready.
    remove("s2", "1.0");
    EXPECT_EQ(control("availability").body, "[" + entry("s1", 1, 1) + "," + entry("s2", 0, 0) + "]");
    // Once 2.0 is ready the count on s2 is back at 1, but its minimum stays 0.
    advance(1s);
    EXPECT_EQ(control("availability").body, "[" + entry("s1", 1, 1) + "," + entry("s2", 1, 0) + "]");
    ASSERT_EQ(control("reset", "{}").status, 200);
    EXPECT_EQ(control("availability").body, "[]");
}

TEST_F(EmulatorTest, ConnectionsAreKeptAliveAndCounted) {
    addShop();
    // Clears the connection count and the request list, so the calls made by addShop() do not
    // appear in the numbers below.
    ASSERT_EQ(control("reset", "{}").status, 200);
    {
        httplib::Client kept("127.0.0.1", port_);
        kept.set_keep_alive(true);
        kept.set_tcp_nodelay(true);
        // Sent without a token, hence the 401; a refused call must keep the connection open just
        // as well.
        for (int i = 0; i < 30; ++i) ASSERT_EQ(kept.Post(kCtrl + "ShowApp", appBody("EU", "", "", ""), "application/json")->status, 401);
        auto listed = parseJson(control("requests").body);
        ASSERT_TRUE(listed);
        std::set<std::int64_t> ports;
        // The listing gives the client's port for each call, and a new connection would normally
        // come from another port. One distinct port thus means that the connection was reused.
        for (auto& r : std::get<Json::Array>(listed->v)) ports.insert(std::get<std::int64_t>(r.find("port")->v));
        EXPECT_EQ(ports.size(), 1u) << "thirty calls over one connection";
        auto counted = parseJson(control("connections").body);
        ASSERT_TRUE(counted);
        // The kept connection is one; the requests call and this connections call each opened
        // their own.
        EXPECT_EQ(std::get<std::int64_t>(counted->find("opened")->v), 3) << "the kept one and two control calls";
        // The kept connection and the one asking are open for certain. The one before may not have
        // been closed yet, so there is no exact number to expect.
        EXPECT_GE(std::get<std::int64_t>(counted->find("open")->v), 2);
        // An idle kept-alive connection does not hold the stop back.
        auto t0 = std::chrono::steady_clock::now();
        // kept is still in scope, so its connection is open and idle while the server stops.
        halt();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    }
    // The halt above ended the server, so a new one is needed. It counts from zero and sees just
    // the connection that asks.
    start({});
    EXPECT_EQ(control("connections").body, R"({"opened":1,"open":1})");
}

}  // namespace
}  // namespace orvane::emulator
