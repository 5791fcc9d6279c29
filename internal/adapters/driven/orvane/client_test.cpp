/*
 * Tests the platform client end to end against a real HTTP server on a loopback port. A handler
 * scripts the answers, the server records what arrived, and a collecting logger keeps the lines,
 * so a test can compare requests, results and log output. Helpers build a client with millisecond
 * retry delays and a fixed token, and turn results into text for table-driven cases. Later tests
 * cover retries, cancellation, login, parallel use, connection reuse and answers too large to
 * hold. Objects that a handler refers to are declared before their server, because its threads may
 * use them until it is destroyed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "internal/adapters/driven/orvane/auth.hpp"
#include "internal/adapters/driven/orvane/client.hpp"
#include "internal/core/domain/errors.hpp"
#include "internal/support/unanswered_error.hpp"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using support::Context;

// One request as the server received it. hasAuthorization is kept apart from the text because a
// missing header and an empty one both read as an empty string.
struct Seen {
    std::string path, body, contentType, accept, authorization;
    bool hasAuthorization = false;
    int remotePort = 0;  // tells the connections apart
};

// A loopback server that records each request and answers through the handler
// (n counts the requests, from 0).
class Server {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&, int n)>;
    // Starts listening on a free port and returns once the server runs, so a test can send at
    // once. The one route matches POST on any path; the handler decides what a path means.
    explicit Server(Handler h) : handler_(std::move(h)) {
        svr_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
            int n = 0;
            {
                // The lock covers the numbering and the recording together, so parallel requests
                // get distinct numbers. It is released before the handler runs, which lets slow
                // answers overlap and lets a handler call seen().
                std::lock_guard lock(mu_);
                n = static_cast<int>(seen_.size());
                seen_.push_back(Seen{req.path, req.body, req.get_header_value("Content-Type"),
                                     req.get_header_value("Accept"), req.get_header_value("Authorization"),
                                     req.has_header("Authorization"), req.remote_port});
            }
            handler_(req, res, n);
        });
        svr_.set_keep_alive_max_count(1000);  // so that a new connection is the client's doing
        port_ = svr_.bind_to_any_port("127.0.0.1");
        // The port is already bound here, so port_ is final before the thread starts. The wait
        // that follows also makes sure that the destructor's stop() meets a running server.
        thread_ = std::jthread([this] { svr_.listen_after_bind(); });
        while (!svr_.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~Server() {
        // Makes the listening call return, so that the join in the destructor of thread_ can
        // finish.
        svr_.stop();
    }
    // Has no trailing slash; tests add their own where slashes matter.
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Gives a copy, so a test can walk through it while requests still come in.
    std::vector<Seen> seen() {
        std::lock_guard lock(mu_);
        return seen_;
    }

private:
    Handler handler_;
    httplib::Server svr_;
    int port_ = 0;
    std::mutex mu_;
    std::vector<Seen> seen_;
    // Declared last and so destroyed first: the thread is joined while the server, the mutex and
    // the records it uses still exist.
    std::jthread thread_;
};

// A handler that gives the same status and body to every request, whatever its path or number.
// Both values are captured by copy, since the handler outlives this call.
Server::Handler answer(int status, std::string body = "") {
    return [status, body](const httplib::Request&, httplib::Response& res, int) {
        res.status = status;
        res.set_content(body, "application/json");
    };
}

// A logger that keeps its lines for comparison. It locks on both sides because parallel calls of
// one client write to it at the same time.
class Lines final : public support::Logger {
public:
    void Printf(std::string_view line) override {
        std::lock_guard lock(mu_);
        // Stores a text of its own, as the view may not outlive the call.
        all_.emplace_back(line);
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mu_);
        return all_;
    }
    // Without the transport's own request lines.
    std::vector<std::string> client() {
        // No lock is taken here: all() takes it, and locking the same std::mutex twice in one
        // thread is not allowed.
        std::vector<std::string> out;
        for (auto& l : all())
            if (!l.starts_with("HTTP ") && !l.starts_with("BODY ")) out.push_back(l);
        return out;
    }

private:
    std::mutex mu_;
    std::vector<std::string> all_;
};

// A loopback port on which nothing listens.
int closedPort() {
    // The port in addr stays 0, so bind lets the system pick a free one. getsockname reads back
    // which it was, and closing the socket leaves that port without a listener.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // The port is stored in network byte order and has to be turned round before it goes into a
    // URL.
    return ntohs(addr.sin_port);
}

// The default retry statuses with delays of 1 to 2 ms, so that tests of repeats stay fast. The
// count is of repeats: quick() allows 4 attempts and quick(0) a single one.
RetryOptions quick(std::int64_t retries = 3) { return RetryOptions{retries, 1ms, 2ms, 2.0, {408, 429, 500, 502, 503, 504}}; }

// The usual client of these tests. Without lines the logger pointer is null and nothing is logged;
// the fixed token means that no login request appears among the recorded ones.
std::shared_ptr<Client> clientFor(const Server& s, std::shared_ptr<Lines> lines = nullptr) {
    return NewClient(s.url(), WithRetryOptions(quick()), WithLogger(std::move(lines)),
                     WithAuthProvider(std::make_shared<StaticTokenProvider>("tok")));
}

const Context ctx = Context::Background();

// An app with enough fields set to show their order and names in the request body.
domain::App sampleApp() {
    domain::App a;
    a.Key = {"acme", "shop", "1.0"};
    a.Deployment = "kubernetes";
    a.ImagePath = "reg/shop:1";
    a.AllowServerless = true;
    a.DefaultFlavor.Name = "small";
    // An empty object, not an absent one: it is sent as "serverless_config":{}, while an app that
    // leaves the optional unset sends no such field.
    a.ServerlessConfig.emplace().v = support::Value::Object{};
    a.DeploymentGenerator = "kubernetes-basic";
    a.DeploymentManifest = "kind: Deployment\n";
    return a;
}

domain::AppInstance sampleInstance() {
    domain::AppInstance i;
    i.Key = {"acme", "shop-eu", {"op", "edge1"}};
    i.AppKey = {"acme", "shop", "1.0"};
    i.Flavor.Name = "small";
    return i;
}

// ---- construction ----------------------------------------------------------------------

TEST(Client, ConstructionAndOptions) {
    // Both trailing slashes have to go, since endpoint paths bring their own leading slash.
    auto c = NewClient("http://h:1//");
    EXPECT_EQ(c->BaseURL, "http://h:1");
    EXPECT_NE(std::dynamic_pointer_cast<NoAuthProvider>(c->AuthProvider), nullptr);
    EXPECT_EQ(c->Logger, nullptr);
    // Pins the production retry values, which the other tests replace with quick ones.
    EXPECT_EQ(c->RetryOpts.MaxRetries, 3);
    EXPECT_EQ(c->RetryOpts.InitialDelay, 1s);
    EXPECT_EQ(c->RetryOpts.MaxDelay, 30s);
    EXPECT_EQ(c->RetryOpts.Multiplier, 2.0);
    EXPECT_EQ(c->RetryOpts.RetryableHTTPStatusCodes, (std::vector<int>{408, 429, 500, 502, 503, 504}));

    auto first = std::make_shared<Lines>();
    auto second = std::make_shared<Lines>();
    // Options run in the order given, so the second logger replaces the first.
    EXPECT_EQ(NewClient("x", WithLogger(first), WithLogger(second))->Logger, second);

    auto creds = NewClientWithCredentials("http://h/", "u", "p");
    // The cast proves which provider was installed. The assertion must stop the test on null,
    // because the next lines read through the pointer.
    auto login = std::dynamic_pointer_cast<UsernamePasswordProvider>(creds->AuthProvider);
    ASSERT_NE(login, nullptr);
    // Provider and client each receive the raw URL, so each has to drop the slash by itself.
    EXPECT_EQ(login->BaseURL, "http://h");
    EXPECT_EQ(login->Username, "u");
    EXPECT_EQ(creds->BaseURL, "http://h");
}

TEST(Client, StaticProviderReplacesLoginAndPathsJoinWithOneSlash) {
    Server s(answer(200));
    // The caller's provider is applied after the built-in login provider and replaces it. The
    // doubled slash checks that the joined path starts with exactly one.
    auto c = NewClientWithCredentials(s.url() + "//", "u", "p", WithRetryOptions(quick()),
                                      WithAuthProvider(std::make_shared<StaticTokenProvider>("static-tok")));
    ASSERT_TRUE(c->DeleteApp(ctx, "EU", {"o", "n", "v"}));
    auto seen = s.seen();
    ASSERT_EQ(seen.size(), 1u);  // no login
    EXPECT_EQ(seen[0].path, "/api/v1/auth/ctrl/DeleteApp");
    EXPECT_EQ(seen[0].authorization, "Bearer static-tok");
}

TEST(Client, WithoutOptionsAttachesNothingAndLogsNothing) {
    Server s(answer(200));
    auto c = NewClient(s.url(), WithRetryOptions(quick()));
    // A null app gives an error before anything is sent; the count of one request below belongs to
    // the second call.
    EXPECT_FALSE(c->CreateApp(ctx, "EU", nullptr));  // refused without sending
    auto app = sampleApp();
    ASSERT_TRUE(c->CreateApp(ctx, "EU", &app));
    auto seen = s.seen();
    ASSERT_EQ(seen.size(), 1u);
    // Checks for the header itself, as an empty value would also compare equal to no header.
    EXPECT_FALSE(seen[0].hasAuthorization);
}

// ---- requests --------------------------------------------------------------------------

TEST(Endpoints, RequestPathsBodiesAndHeaders) {
    // An empty 200 is enough for this test: create and delete succeed, a list has zero records,
    // and a show of one record fails as not found. That is why the single-record cases below
    // negate has_value().
    Server s(answer(200));
    auto c = clientFor(s);
    auto app = sampleApp();
    auto inst = sampleInstance();
    domain::App bare;
    bare.Key = {"o", "n", "v"};
    // call returns true when the outcome is the expected one, which for some cases is an error.
    struct Case {
        std::string name;
        std::function<bool()> call;
        std::string path, body;
    };
    const std::vector<Case> cases = {
        {"create app", [&] { return c->CreateApp(ctx, "EU", &app).has_value(); }, "/api/v1/auth/ctrl/CreateApp",
         R"({"region":"EU","app":{"key":{"organization":"acme","name":"shop","version":"1.0"},"deployment":"kubernetes",)"
         R"("image_path":"reg/shop:1","allow_serverless":true,"defaultFlavor":{"name":"small"},"serverless_config":{},)"
         R"("deployment_generator":"kubernetes-basic","deployment_manifest":"kind: Deployment\n","required_outbound_connections":[]}})"},
        {"create app without config", [&] { return c->CreateApp(ctx, "", &bare).has_value(); },
         "/api/v1/auth/ctrl/CreateApp",
         R"({"region":"","app":{"key":{"organization":"o","name":"n","version":"v"},"defaultFlavor":{"name":""},"required_outbound_connections":[]}})"},
        {"show app", [&] { return !c->ShowApp(ctx, "EU", {"acme", "shop", ""}).has_value(); }, "/api/v1/auth/ctrl/ShowApp",
         R"({"app":{"key":{"organization":"acme","name":"shop"},"defaultFlavor":{"name":""},"required_outbound_connections":null},"region":"EU"})"},
        {"list apps", [&] { return c->ShowApps(ctx, "EU", {}).has_value(); }, "/api/v1/auth/ctrl/ShowApp",
         R"({"app":{"key":{"organization":""},"defaultFlavor":{"name":""},"required_outbound_connections":null},"region":"EU"})"},
        {"delete app", [&] { return c->DeleteApp(ctx, "US", {"<o>", "n", "v"}).has_value(); }, "/api/v1/auth/ctrl/DeleteApp",
         R"({"app":{"key":{"organization":"\u003co\u003e","name":"n","version":"v"},"defaultFlavor":{"name":""},"required_outbound_connections":null},"region":"US"})"},
        {"create instance", [&] { return c->CreateAppInstance(ctx, "EU", &inst).has_value(); },
         "/api/v1/auth/ctrl/CreateAppInst",
         R"({"region":"EU","appinst":{"key":{"organization":"acme","name":"shop-eu","cloudlet_key":{"organization":"op","name":"edge1"}},)"
         R"("app_key":{"organization":"acme","name":"shop","version":"1.0"},"flavor":{"name":"small"}}})"},
        {"show instance", [&] { return !c->ShowAppInstance(ctx, "EU", inst.Key).has_value(); },
         "/api/v1/auth/ctrl/ShowAppInst",
         R"({"appinst":{"key":{"organization":"acme","name":"shop-eu","cloudlet_key":{"organization":"op","name":"edge1"}},)"
         R"("app_key":{"organization":""},"flavor":{"name":""}},"region":"EU"})"},
        {"list instances", [&] { return c->ShowAppInstances(ctx, "EU", {"O", "", {}}).has_value(); },
         "/api/v1/auth/ctrl/ShowAppInst",
         R"({"appinst":{"key":{"organization":"O","name":"","cloudlet_key":{"organization":"","name":""}},"app_key":{"organization":""},"flavor":{"name":""}},"region":"EU"})"},
        {"delete instance", [&] { return c->DeleteAppInstance(ctx, "EU", inst.Key).has_value(); },
         "/api/v1/auth/ctrl/DeleteAppInst",
         R"({"appinst":{"key":{"organization":"acme","name":"shop-eu","cloudlet_key":{"organization":"op","name":"edge1"}},)"
         R"("app_key":{"organization":""},"flavor":{"name":""}},"region":"EU"})"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& k = cases[i];
        EXPECT_TRUE(k.call()) << k.name;
        auto seen = s.seen();
        // The server keeps its records across cases, so case i is entry i. A call that sent
        // nothing, or sent twice, stops the test here before a wrong entry is read.
        ASSERT_EQ(seen.size(), i + 1) << k.name;
        EXPECT_EQ(seen[i].path, k.path) << k.name;
        EXPECT_EQ(seen[i].body, k.body) << k.name;
        EXPECT_EQ(seen[i].contentType, "application/json") << k.name;
        EXPECT_EQ(seen[i].accept, "application/json") << k.name;
        EXPECT_EQ(seen[i].authorization, "Bearer tok") << k.name;
    }
}

// ---- status branches -------------------------------------------------------------------

// Runs one operation and gives its outcome as text: "ok", "ok <n> records" or the error.
using Op = std::function<std::string(Client&)>;

// Texts let one table hold operations with different result types. The requires check asks whether
// the value has a size(): a vector reports its count, while a single record gives a plain "ok".
template <class T>
std::string outcome(const support::Result<T>& r) {
    if (!r) return r.error().text();
    if constexpr (requires { r->size(); }) return "ok " + std::to_string(r->size()) + " records";
    else return "ok";
}
// A non-template function wins over the template on an equal match, so a Status comes here
// whatever type stands behind the name.
std::string outcome(const support::Status& r) { return r ? "ok" : r.error().text(); }

// Operations by name, each with fixed sample arguments. The names are the ones the client puts in
// its error texts, so a test can build the expected message from the key. The map is built once
// and shared.
const std::map<std::string, Op>& ops() {
    static const std::map<std::string, Op> m = {
        {"CreateApp", [](Client& c) { auto a = sampleApp(); return outcome(c.CreateApp(ctx, "EU", &a)); }},
        {"ShowApp", [](Client& c) { return outcome(c.ShowApp(ctx, "EU", {"acme", "shop", "1.0"})); }},
        {"ShowApps", [](Client& c) { return outcome(c.ShowApps(ctx, "EU", {"acme", "", ""})); }},
        {"DeleteApp", [](Client& c) { return outcome(c.DeleteApp(ctx, "EU", {"acme", "shop", "1.0"})); }},
        {"CreateAppInstance", [](Client& c) { auto i = sampleInstance(); return outcome(c.CreateAppInstance(ctx, "EU", &i)); }},
        {"ShowAppInstance", [](Client& c) { return outcome(c.ShowAppInstance(ctx, "EU", sampleInstance().Key)); }},
        {"ShowAppInstances", [](Client& c) { return outcome(c.ShowAppInstances(ctx, "EU", {"acme", "", {}})); }},
        {"DeleteAppInstance", [](Client& c) { return outcome(c.DeleteAppInstance(ctx, "EU", sampleInstance().Key)); }},
    };
    return m;
}

// Runs an operation against one fixed answer per case and checks the result, the log lines and the
// number of requests. A 404 depends on the operation: create reports an API error, show of one
// record says not found, a list is empty, and delete counts as success with its usual line.
TEST(Endpoints, StatusBranchesAndSuccessLines) {
    const std::string appNotFound =
        "operation ShowApp failed: resource app acme/shop version 1.0 in region EU: application not found";
    // An entry with a message in place of a record. CreateApp ignores it under status 200, while
    // the show operations turn it into an API error that still carries status code 200.
    const std::string msgEntry = R"({"data":{"message":"creating"}})";
    // Entries are separated by a newline here and by nothing at all in twoInsts; both forms must
    // give two records.
    const std::string twoApps = R"({"data":{"key":{"organization":"acme","name":"a"}}}
{"data":{"key":{"organization":"acme","name":"b"}}})";
    const std::string twoInsts = R"({"data":{"key":{"organization":"acme","name":"i1"}}}{"data":{"key":{"name":"i2"}}})";
    // want is the text from outcome(), or one of the markers NOTFOUND and INSTNOTFOUND. lines
    // holds what the client logs beyond the transport's request lines: a list logs its count for
    // an empty 200 but nothing for a 404.
    struct Case {
        std::string op;
        int status;
        std::string body, want;
        std::vector<std::string> lines;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"CreateApp", 200, msgEntry, "ok", {"CreateApp: acme/shop version 1.0 created successfully"}},
        {"CreateApp", 404, "", R"(API error: {"status_code":404,"messages":["CreateApp failed with status 404",""]})", {}},
        {"CreateApp", 409, R"({"message":"exists"})",
         R"(API error: {"status_code":409,"messages":["CreateApp failed with status 409","{\"message\":\"exists\"}"]})", {}},
        {"ShowApp", 200, twoApps + "\n{\"data\":{\"key\":{\"name\":\"c\"}}}", "ok", {}},
        {"ShowApp", 200, "", "NOTFOUND", {}},
        {"ShowApp", 404, "ignored", "NOTFOUND", {}},
        {"ShowApp", 400, "bad", R"(API error: {"status_code":400,"messages":["ShowApp failed with status 400","bad"]})", {}},
        {"ShowApp", 200, msgEntry, R"(ShowApp failed to parse response: API error: {"status_code":200,"messages":["creating"]})", {}},
        {"ShowApp", 200, R"({"data":{"required_outbound_connections":[{"port_range_max":80.5}]}})",
         "ShowApp failed to parse response: json: cannot unmarshal number 80.5 into field "
         "data.required_outbound_connections.port_range_max of type int64",
         {}},
        {"ShowApps", 200, twoApps, "ok 2 records", {"ShowApps: found 2 apps matching criteria"}},
        {"ShowApps", 200, "", "ok 0 records", {"ShowApps: found 0 apps matching criteria"}},
        {"ShowApps", 404, "", "ok 0 records", {}},
        {"ShowApps", 401, "denied", R"(API error: {"status_code":401,"messages":["ShowApps failed with status 401","denied"]})", {}},
        {"ShowApps", 200, twoApps + "\n{\"data\":{\"key\":", "ShowApps failed to parse response: failed to decode JSON line: unexpected end of JSON input", {}},
        {"ShowApps", 200, "{\"data\":{\"key\":\"acme/shop\"}}", "ShowApps failed to parse response: json: cannot unmarshal string into field data.key of type AppKey", {}},
        {"DeleteApp", 200, "", "ok", {"DeleteApp: acme/shop version 1.0 deleted successfully"}},
        {"DeleteApp", 404, "", "ok", {"DeleteApp: acme/shop version 1.0 deleted successfully"}},
        {"DeleteApp", 400, "x", R"(API error: {"status_code":400,"messages":["DeleteApp failed with status 400","x"]})", {}},
        {"CreateAppInstance", 200, "", "ok", {"CreateAppInstance: acme/shop-eu created successfully"}},
        {"CreateAppInstance", 409, "abc",
         R"(API error: {"status_code":409,"messages":["CreateAppInstance failed with status 409","abc"]})", {}},
        {"CreateAppInstance", 404, "", R"(API error: {"status_code":404,"messages":["CreateAppInstance failed with status 404",""]})", {}},
        {"ShowAppInstance", 200, twoInsts, "ok", {}},
        {"ShowAppInstance", 200, "\n\n", "INSTNOTFOUND", {}},
        {"ShowAppInstance", 404, "", "INSTNOTFOUND", {}},
        {"ShowAppInstance", 200, msgEntry + msgEntry,
         R"(ShowAppInstance failed to parse response: API error: {"status_code":200,"messages":["creating","creating"]})", {}},
        {"ShowAppInstance", 403, "no", R"(API error: {"status_code":403,"messages":["ShowAppInstance failed with status 403","no"]})", {}},
        {"ShowAppInstances", 200, twoInsts, "ok 2 records", {"ShowAppInstances: found 2 app instances matching criteria"}},
        {"ShowAppInstances", 404, "", "ok 0 records", {}},
        {"ShowAppInstances", 200, "[]", "ShowAppInstances failed to parse response: json: cannot unmarshal array into value of type Response", {}},
        {"DeleteAppInstance", 200, "", "ok", {"DeleteAppInstance: acme/shop-eu deleted successfully"}},
        {"DeleteAppInstance", 404, "", "ok", {"DeleteAppInstance: acme/shop-eu deleted successfully"}},
        {"DeleteAppInstance", 501, "nope",
         R"(API error: {"status_code":501,"messages":["DeleteAppInstance failed with status 501","nope"]})", {}},
        // A redirect that is not followed means the call was not carried out.
        {"CreateApp", 302, "<html>sign in</html>",
         R"(API error: {"status_code":302,"messages":["CreateApp failed with status 302","\u003chtml\u003esign in\u003c/html\u003e"]})", {}},
        {"ShowApps", 301, "", R"(API error: {"status_code":301,"messages":["ShowApps failed with status 301",""]})", {}},
        {"DeleteApp", 303, "", R"(API error: {"status_code":303,"messages":["DeleteApp failed with status 303",""]})", {}},
        {"ShowAppInstance", 300, "", R"(API error: {"status_code":300,"messages":["ShowAppInstance failed with status 300",""]})", {}},
        {"DeleteAppInstance", 307, "", R"(API error: {"status_code":307,"messages":["DeleteAppInstance failed with status 307",""]})", {}},
    };
    // clang-format on
    for (const auto& k : cases) {
        // Names the case in a failure message, since all cases share the same assertions.
        SCOPED_TRACE(k.op + " " + std::to_string(k.status) + " " + k.body);
        // A new server and logger for each case, so counts and lines start from zero.
        Server s(answer(k.status, k.body));
        auto lines = std::make_shared<Lines>();
        auto c = clientFor(s, lines);
        std::string got = ops().at(k.op)(*c);
        // Not-found errors are checked by their key phrase here; the test of returned records
        // looks at their fields one by one.
        if (k.want == "NOTFOUND") {
            EXPECT_THAT(got, HasSubstr("application not found"));
        } else if (k.want == "INSTNOTFOUND") {
            EXPECT_THAT(got, HasSubstr("app instance not found"));
        } else {
            EXPECT_EQ(got, k.want);
        }
        EXPECT_EQ(lines->client(), k.lines);
        // No status in the table is repeated. 501 is not in the retry list although it is a 5xx,
        // and a redirect would show up as a second request if it were followed.
        EXPECT_EQ(s.seen().size(), 1u);
    }
    (void)appNotFound;
}

// Checks that wire records arrive in the domain types field by field, and that a 404 becomes a
// domain error naming the resource that was asked for.
TEST(Endpoints, ReturnedRecordsAndNotFoundErrors) {
    const std::string apps =
        R"({"data":{"key":{"organization":"acme","name":"a","version":"1"},"deployment":"docker","image_path":"p",)"
        R"("defaultFlavor":{"name":"f"},"serverless_config":{"x":[1]},"required_outbound_connections":[{"port_range_max":443,"port_range_min":80,"protocol":"tcp","remote_cidr":"0.0.0.0/0"}],"fields":["f1"]}}
{"data":{"key":{"organization":"acme","name":"b"}}})";
    Server s([&](const httplib::Request& req, httplib::Response& res, int) {
        // The quotes make this match a whole JSON string, so a request for the name "missing" gets
        // the 404 and others get records.
        if (req.body.find("\"missing\"") != std::string::npos) {
            res.status = 404;
            return;
        }
        // The instance endpoint ends in ShowAppInst, so it does not match the suffix ShowApp and
        // gets the instance record.
        res.set_content(req.path.ends_with("ShowApp") ? apps
                                                      : R"({"data":{"key":{"organization":"o","name":"i","cloudlet_key":{"organization":"co","name":"cn"}},"app_key":{"organization":"acme","name":"a","version":"1"},"flavor":{"name":"f"},"state":"Ready","power_state":"On"}})",
                        "application/json");
    });
    auto c = clientFor(s);

    // The answer holds two apps; a show of one record returns the first.
    auto one = c->ShowApp(ctx, "EU", {"acme", "a", "1"});
    ASSERT_TRUE(one) << one.error().text();
    domain::App want;
    want.Key = {"acme", "a", "1"};
    want.Deployment = "docker";
    want.ImagePath = "p";
    want.DefaultFlavor.Name = "f";
    // The 1 in the JSON array is expected as the floating-point value 1.0, since the config is
    // kept as a generic value with no integer type asked for.
    want.ServerlessConfig = support::Value{support::Value::Object{{"x", support::Value{support::Value::Array{support::Value{1.0}}}}}};
    // The larger port comes first, in the order of the wire fields: port_range_max 443, then
    // port_range_min 80.
    want.RequiredOutboundConnections = {{443, 80, "tcp", "0.0.0.0/0"}};
    want.Fields = {"f1"};
    EXPECT_EQ(*one, want);

    auto all = c->ShowApps(ctx, "EU", {});
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0], want);
    // The second app has no version on the wire, which reads as an empty text and not as an error.
    EXPECT_EQ((*all)[1].Key, (domain::AppKey{"acme", "b", ""}));

    auto inst = c->ShowAppInstance(ctx, "EU", {"o", "i", {"co", "cn"}});
    ASSERT_TRUE(inst);
    EXPECT_EQ(inst->Key, (domain::AppInstanceKey{"o", "i", {"co", "cn"}}));
    EXPECT_EQ(inst->AppKey, (domain::AppKey{"acme", "a", "1"}));
    EXPECT_EQ(inst->State, "Ready");
    EXPECT_EQ(inst->PowerState, "On");

    auto noApp = c->ShowApp(ctx, "EU", {"acme", "missing", "2"});
    ASSERT_FALSE(noApp);
    // Callers can test for absence with this function instead of comparing message texts.
    EXPECT_TRUE(domain::IsNotFoundError(noApp.error()));
    // Looks for the domain error inside the general one; the pointer belongs to noApp and is valid
    // as long as that is.
    auto* de = noApp.error().find<domain::DomainError>();
    ASSERT_NE(de, nullptr);
    EXPECT_EQ(de->Operation, "ShowApp");
    EXPECT_EQ(de->Message, "application not found");
    // The resource is held by pointer, so it is checked before its fields are read.
    ASSERT_NE(de->Resource, nullptr);
    EXPECT_EQ(de->Resource->Type, "app");
    EXPECT_EQ(de->Resource->Name, "missing");
    EXPECT_EQ(de->Resource->Organization, "acme");
    EXPECT_EQ(de->Resource->Version, "2");
    EXPECT_EQ(de->Resource->Region, "EU");
    EXPECT_FALSE(de->Retryable);
    // A 404 is an answer in itself, so no underlying error is attached.
    EXPECT_FALSE(de->Cause);
    EXPECT_THAT(noApp.error().text(), HasSubstr("not found"));

    auto noInst = c->ShowAppInstance(ctx, "US", {"o", "missing", {"co", "cn"}});
    ASSERT_FALSE(noInst);
    auto* ie = noInst.error().find<domain::DomainError>();
    ASSERT_NE(ie, nullptr);
    EXPECT_EQ(ie->Code, domain::ErrorCode::RESOURCE_NOT_FOUND);
    EXPECT_EQ(ie->Operation, "ShowAppInstance");
    EXPECT_EQ(ie->Message, "app instance not found");
    EXPECT_EQ(ie->Resource->Type, "app-instance");
    EXPECT_EQ(ie->Resource->Name, "missing");
    EXPECT_EQ(ie->Resource->Region, "US");
    // An instance key has no version, so the field stays empty.
    EXPECT_TRUE(ie->Resource->Version.empty());
    EXPECT_THAT(noInst.error().text(), HasSubstr("not found"));
}

// ---- transport failures ----------------------------------------------------------------

TEST(Endpoints, RepeatsAndTransportFailures) {
    {
        // 503 then 200: the caller sees only the success.
        Server s([](const httplib::Request&, httplib::Response& res, int n) {
            // The first request gets a retryable status and the repeat succeeds, which is why two
            // requests are counted below.
            res.status = n == 0 ? 503 : 200;
            res.set_content(R"({"data":{"key":{"name":"a"}}})", "application/json");
        });
        auto r = clientFor(s)->ShowApps(ctx, "EU", {});
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->size(), 1u);
        EXPECT_EQ(s.seen().size(), 2u);
    }
    {
        // Every attempt is refused with a retryable status, so each operation uses up its repeats.
        // The final error names the URL and the number of attempts and does not quote the body.
        Server s(answer(503, "busy"));
        auto c = clientFor(s);
        for (const auto& [name, op] : ops()) {
            std::string got = op(*c);
            // Rebuilds the message from the operation name. Endpoint names differ from method
            // names: ShowApps posts to ShowApp and CreateAppInstance to CreateAppInst.
            EXPECT_EQ(got, name + " failed: HTTP request failed: POST " + s.url() + "/api/v1/auth/ctrl/" +
                               (name.find("Instance") != std::string::npos
                                    ? std::string(name.starts_with("Create")   ? "CreateAppInst"
                                                  : name.starts_with("Delete") ? "DeleteAppInst"
                                                                               : "ShowAppInst")
                                    : std::string(name.starts_with("Create")   ? "CreateApp"
                                                  : name.starts_with("Delete") ? "DeleteApp"
                                                                               : "ShowApp")) +
                               " giving up after 4 attempt(s)");
        }
        // 8 operations with 4 attempts each make 32 requests, so creates and deletes are repeated
        // just like shows.
        EXPECT_EQ(s.seen().size(), 4u * ops().size());
    }
    {
        // A closed port: the connection error is the cause.
        int port = closedPort();
        // No repeats, so the text ends in "after 1 attempt(s): " followed by the system's own
        // connection error, whose wording is not compared.
        auto c = NewClient("http://127.0.0.1:" + std::to_string(port), WithRetryOptions(quick(0)));
        auto app = sampleApp();
        auto st = c->CreateApp(ctx, "EU", &app);
        ASSERT_FALSE(st);
        EXPECT_THAT(st.error().text(), ::testing::StartsWith("CreateApp failed: HTTP request failed: POST http://127.0.0.1:" +
                                                             std::to_string(port) +
                                                             "/api/v1/auth/ctrl/CreateApp giving up after 1 attempt(s): "));
        // There was no HTTP status, so no APIError may be found in the chain.
        EXPECT_EQ(st.error().find<APIError>(), nullptr);
        // The mark keeps a lost connection apart from a real "not found": a caller that took it
        // for absence could create or delete on a false basis.
        EXPECT_TRUE(support::isUnanswered(st.error()));
        auto shown = c->ShowApp(ctx, "EU", {"o", "n", "v"});
        ASSERT_FALSE(shown);
        EXPECT_TRUE(support::isUnanswered(shown.error()));
    }
}

// Cancels a call that is about to wait 10 seconds before its repeat, and checks that it returns
// long before that wait would end.
TEST(Endpoints, CancelledContextEndsTheCall) {
    Server s(answer(503));
    auto c = NewClient(s.url(), WithRetryOptions(RetryOptions{3, 10s, 10s, 2.0, {503}}));
    auto cctx = Context::Background().WithCancel();
    // Cancels only after the first request has been recorded, so the call is known to be under
    // way. The thread is declared after the server and the context and is joined before they are
    // destroyed.
    std::jthread canceller([&] {
        while (s.seen().empty()) std::this_thread::sleep_for(1ms);
        cctx.cancel();
    });
    auto started = std::chrono::steady_clock::now();
    auto r = c->ShowApps(cctx, "EU", {});
    ASSERT_FALSE(r);
    // The text names the cancellation as the cause, not the 503 or a number of attempts.
    EXPECT_EQ(r.error().text(), "ShowApps failed: HTTP request failed: context canceled");
    // Half the retry delay: a call that slept through the delay would fail this, and a slow
    // machine still has room.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// ---- credentials -----------------------------------------------------------------------

TEST(Credentials, LoginOnceAndSecretsNeverLogged) {
    const std::string password = "pw-s3cret!";
    const std::string token = "tok-9f8e7d";
    // Atomic because the handler runs on the server's threads while the test reads the count.
    std::atomic<int> logins{0};
    Server s([&](const httplib::Request& req, httplib::Response& res, int) {
        if (req.path == "/api/v1/login") {
            ++logins;
            res.set_content("{\"token\":\"" + token + "\"}", "application/json");
            return;
        }
        res.set_content(req.path.ends_with("ShowApp") ? R"({"data":{"key":{"name":"a"}}})" : "", "application/json");
    });
    auto lines = std::make_shared<Lines>();
    // The transport's lines are left on, so request logging is searched for the secrets too.
    auto c = NewClientWithCredentials(s.url(), "admin", password, WithRetryOptions(quick()), WithLogger(lines));
    auto app = sampleApp();
    ASSERT_TRUE(c->CreateApp(ctx, "EU", &app));
    ASSERT_TRUE(c->ShowApps(ctx, "EU", {}));
    ASSERT_TRUE(c->ShowApp(ctx, "EU", {}));
    EXPECT_EQ(logins.load(), 1);
    for (const auto& seen : s.seen())
        if (seen.path != "/api/v1/login") {
            // The token from the login answer has to reach the calls that follow it.
            EXPECT_EQ(seen.authorization, "Bearer " + token);
        }
    // Without this check the loop below would pass on an empty log and prove nothing.
    ASSERT_FALSE(lines->all().empty());
    for (const auto& l : lines->all()) {
        EXPECT_THAT(l, ::testing::Not(HasSubstr(password)));
        EXPECT_THAT(l, ::testing::Not(HasSubstr(token)));
    }
}

TEST(Credentials, WrongPasswordFailsThroughTheChain) {
    Server s([](const httplib::Request& req, httplib::Response& res, int) {
        // Other paths would answer 200, so a call sent without a token would not fail and the test
        // would notice.
        res.status = req.path == "/api/v1/login" ? 401 : 200;
        res.set_content("invalid credentials", "text/plain");
    });
    auto c = NewClientWithCredentials(s.url(), "admin", "wrong", WithRetryOptions(quick()));
    auto r = c->ShowApps(ctx, "EU", {});
    ASSERT_FALSE(r);
    // Each layer puts its own step in front: the operation, attaching the credentials, getting the
    // token, and last the status and body of the login answer.
    EXPECT_EQ(r.error().text(),
              "ShowApps failed: failed to attach auth: failed to get token: login failed with status 401: invalid credentials");
    for (const auto& seen : s.seen()) EXPECT_EQ(seen.path, "/api/v1/login");  // nothing else was sent
}

// ---- concurrency and the rest ----------------------------------------------------------

TEST(Client, ParallelCallsShareOneClient) {
    Server s(answer(200));
    auto lines = std::make_shared<Lines>();
    auto c = clientFor(s, lines);
    constexpr int n = 8;
    std::atomic<int> ok{0};
    {
        // The inner block joins the threads at its end, so the counts below are read after all
        // calls have finished.
        std::vector<std::jthread> threads;
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                // Each thread works on its own instance, so only the client and the logger are
                // shared.
                auto inst = sampleInstance();
                inst.Key.Name = "i" + std::to_string(i);
                if (c->CreateAppInstance(ctx, "EU", &inst)) ++ok;
            });
    }
    EXPECT_EQ(ok.load(), n);
    EXPECT_EQ(s.seen().size(), static_cast<std::size_t>(n));
    EXPECT_EQ(lines->client().size(), static_cast<std::size_t>(n));
}

// One client keeps one pool for its whole life: calls one after another go over one
// connection, and parallel calls over no more connections than there are threads.
TEST(Client, CallsReuseTheClientsConnections) {
    Server s(answer(200, R"({"data":{"key":{"organization":"acme","name":"a"}}})"));
    auto c = clientFor(s);
    // The set of client-side ports seen so far. Each open connection has its own port, so its size
    // stands for the number of connections.
    auto ports = [&] {
        std::set<int> p;
        for (const auto& seen : s.seen()) p.insert(seen.remotePort);
        return p;
    };
    // Five rounds of three calls give 15 requests. They run one after another, so one connection
    // can serve them all, provided each answer is read to its end.
    for (int i = 0; i < 5; ++i) {
        auto app = sampleApp();
        ASSERT_TRUE(c->CreateApp(ctx, "EU", &app));
        ASSERT_TRUE(c->ShowApps(ctx, "EU", {}));
        ASSERT_TRUE(c->ShowApp(ctx, "EU", {"acme", "a", ""}));
    }
    EXPECT_EQ(s.seen().size(), 15u);
    EXPECT_EQ(ports().size(), 1u);

    constexpr int threads = 4;
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                for (int i = 0; i < 10; ++i) EXPECT_TRUE(c->ShowApps(ctx, "EU", {}));
            });
    }
    // The 15 requests from before plus 4 threads with 10 calls each.
    EXPECT_EQ(s.seen().size(), 55u);
    // The count includes the connection from the first part, so the threads have to take that one
    // up again. It is an upper limit because the timing may let fewer connections do.
    EXPECT_LE(ports().size(), static_cast<std::size_t>(threads));
}

// A large answer is decoded while it arrives, with or without a Content-Length, and reads
// as the same body read whole; an entry that fails ends the transfer early.
TEST(Endpoints, LargeAnswersDecodedWhileTheyArrive) {
    std::string body;
    for (int i = 0; i < 5000; ++i)
        body += R"({"data":{"key":{"organization":"acme","name":"app-)" + std::to_string(i) +
                R"("},"deployment":"kubernetes","image_path":"reg/\u0061pp:)" + std::to_string(i) +
                R"(","required_outbound_connections":[{"port_range_max":443,"port_range_min":443,"protocol":"tcp","remote_cidr":"0.0.0.0/0"}]}})" +
                "\n";
    // The faulty entry comes first with the 5000 good ones behind it, so the error is known while
    // nearly all of the answer is still to come.
    const std::string bad = R"({"data":{"key":"x"}})"
                            "\n" +
                            body;
    Server s([&](const httplib::Request& req, httplib::Response& res, int) {
        // The request chooses the answer: the organization "bad" selects the faulty body, and
        // "chunked" anywhere in the key selects sending without a Content-Length.
        const std::string& text = req.body.find("\"bad\"") != std::string::npos ? bad : body;
        if (req.body.find("\"chunked\"") == std::string::npos) {
            res.set_content(text, "application/json");
            return;
        }
        // Pieces of 777 bytes do not line up with the entries, so records are cut in the middle.
        // The provider runs after the handler has returned; the captured reference stays valid
        // because it leads to body or bad, which live as long as the test.
        res.set_chunked_content_provider("application/json", [&text](std::size_t offset, httplib::DataSink& sink) {
            if (offset < text.size()) return sink.write(text.data() + offset, std::min<std::size_t>(777, text.size() - offset));
            sink.done();
            return true;
        });
    });
    auto c = clientFor(s);
    http::Response whole{200, body};
    // The same body parsed in one go is the yardstick for both ways of sending.
    auto want = parseStreamingResponse(whole);
    ASSERT_TRUE(want);
    for (std::string org : {"acme", "chunked"}) {
        auto got = c->ShowApps(ctx, "EU", {org, "", ""});
        ASSERT_TRUE(got) << org << ": " << got.error().text();
        ASSERT_EQ(got->size(), want->size()) << org;
        for (std::size_t i = 0; i < got->size(); ++i) ASSERT_EQ((*got)[i], toDomainApp((*want)[i])) << org << " " << i;
    }
    // The organization is "bad" both times; only the name changes, which switches between the two
    // ways of sending.
    for (std::string org : {"bad", "chunked"}) {
        auto failed = c->ShowApps(ctx, "EU", {"bad", org, ""});
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().text(),
                  "ShowApps failed to parse response: json: cannot unmarshal string into field data.key of type AppKey");
    }
    // Ending a transfer early leaves a connection with unread data, and the next call must not be
    // disturbed by it.
    EXPECT_TRUE(c->ShowApps(ctx, "EU", {}));  // the client goes on after a transfer it ended
}

// Answers that go on and on, sent as they are made: a one-record answer is refused past its
// bound, and so is one entry of a list, while a list of many records reads in any length.
TEST(Client, LongAnswersAreBounded) {
    // 80 MiB, or 83886080 bytes, the limit named in the error texts below.
    const std::size_t bound = std::size_t{80} << 20;
    const std::string entry = R"({"data":{"key":{"organization":"acme","name":"a"}}})"
                              "\n";
    Server s([&](const httplib::Request& req, httplib::Response& res, int) {
        const bool oneEntry = req.body.find("\"long\"") != std::string::npos;
        // One MiB above the bound, so a reader without a limit would reach the end and return
        // something other than the expected error.
        const std::size_t total = bound + (std::size_t{1} << 20);
        // Captures by copy, because the provider is called after the handler's local variables are
        // gone.
        res.set_chunked_content_provider("application/json", [=](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= total) {
                sink.done();
                return true;
            }
            std::string piece;
            if (oneEntry) {
                // Opens a text value and then adds 64 KiB of x at a time without ever closing it,
                // so the whole answer is one unfinished entry.
                piece = offset == 0 ? R"({"data":{"deployment":")" : std::string(64 << 10, 'x');
            } else {
                while (piece.size() < (64 << 10)) piece += entry;
            }
            // For a list, a piece is made of whole entries: 1261 of 52 bytes give 65572 bytes,
            // just over 64 KiB. 1296 such pieces pass the total, which makes 1634256 records.
            return sink.write(piece.data(), piece.size());
        });
    });
    auto c = clientFor(s);
    // Every entry here is small, but a request for one record limits the answer as a whole.
    auto one = c->ShowApp(ctx, "EU", {"acme", "a", "1"});
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().text(), "ShowApp failed to parse response: answer larger than 80 MiB");
    auto inst = c->ShowAppInstance(ctx, "EU", {"acme", "a", {"op", "site"}});
    ASSERT_FALSE(inst);
    EXPECT_EQ(inst.error().text(), "ShowAppInstance failed to parse response: answer larger than 80 MiB");
    // A list has no limit on its length, only on a single entry, so the message speaks of a value
    // and not of the answer.
    auto longEntry = c->ShowApps(ctx, "EU", {"long", "", ""});
    ASSERT_FALSE(longEntry);
    EXPECT_EQ(longEntry.error().text(),
              "ShowApps failed to parse response: failed to decode JSON line: value larger than 80 MiB");

    // Counted, not kept: the list is longer than any bound above.
    struct Count final : ports::RecordSink<domain::App> {
        // Counts the records in one batch and lets them go, so memory use does not grow with the
        // list. Comparing the name also shows that the records were really decoded.
        struct Part final : Batch {
            std::size_t n = 0;
            void Add(domain::App& a) override { n += a.Key.Name == "a"; }
        };
        std::size_t n = 0;
        std::unique_ptr<Batch> Open(std::size_t) override { return std::make_unique<Part>(); }
        // The cast is valid because Open hands out no other type of batch. Totals are added up
        // here, when a batch comes back.
        void Commit(std::unique_ptr<Batch> b) override { n += static_cast<Part&>(*b).n; }
    } count;
    ASSERT_TRUE(c->StreamApps(ctx, "EU", {"acme", "", ""}, count));
    // Records times entry length gives the bytes read as records. More than the bound means that
    // the list went past the limit for one-record answers.
    EXPECT_GT(count.n * entry.size(), bound);
}

TEST(Client, UnsupportedOperationsNameThemselves) {
    // No server is started: the exact texts below could not come from a failed connection, so they
    // show that these operations return before sending.
    auto c = NewClient("http://127.0.0.1:1");
    domain::App app;
    domain::AppInstance inst;
    domain::Cloudlet cl;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"UpdateApp", outcome(c->UpdateApp(ctx, "EU", &app))},
        {"RefreshAppInstance", outcome(c->RefreshAppInstance(ctx, "EU", {}))},
        {"UpdateAppInstance", outcome(c->UpdateAppInstance(ctx, "EU", &inst))},
        {"CreateCloudlet", outcome(c->CreateCloudlet(ctx, "EU", &cl))},
        {"DeleteCloudlet", outcome(c->DeleteCloudlet(ctx, "EU", {}))},
        {"ShowCloudlet", outcome(c->ShowCloudlet(ctx, "EU", {}))},
        {"ShowCloudlets", outcome(c->ShowCloudlets(ctx, "EU", {}))},
    };
    for (const auto& [op, got] : cases) EXPECT_EQ(got, op + " is not supported by the platform API client");
}

}  // namespace
}  // namespace orvane::platform
