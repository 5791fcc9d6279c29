#include "internal/adapters/internal/http/transport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "internal/adapters/internal/http/curl_api.hpp"
#include "internal/adapters/internal/http/redact.hpp"
#include "internal/adapters/internal/http/retry.hpp"
#include "internal/adapters/internal/http/test_server.hpp"

namespace orvane::http {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using testing::closedPort;
using testing::Recorder;
using testing::Seen;
using testing::Server;
using testing::StderrCapture;
using testing::statuses;
using testing::undated;

class Body final : public JsonBody {
public:
    explicit Body(std::string v) : v_(std::move(v)) {}
    void WriteJson(support::JsonWriter& w) const override { w.beginObject().key("name").string(v_).key("n").integer(7).endObject(); }

private:
    std::string v_;
};

class HeaderAuth final : public AuthProvider {
public:
    explicit HeaderAuth(std::string value, bool failing = false) : value_(std::move(value)), failing_(failing) {}
    Status Attach(const Context&, Request& req) override {
        ++calls;
        if (failing_) return support::fail("no credentials");
        req.SetHeader("authorization", value_);
        return {};
    }
    std::atomic<int> calls{0};

private:
    std::string value_;
    bool failing_;
};

RetryOptions quick(std::int64_t retries = 3) {
    return RetryOptions{retries, 1ms, 2ms, 2.0, {408, 429, 500, 502, 503, 504}};
}

TEST(Transport, SendsTheEncodedBodyAndJsonHeaders) {
    Server s(statuses({200}, "answer"));
    auto auth = std::make_shared<HeaderAuth>("Bearer t0k");
    auto t = NewTransport(quick(), auth, nullptr);
    Body body("a<b\"c");
    auto r = t->Call(Context::Background(), "POST", s.url("/api/v1/auth/ctrl/ShowApp"), &body);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->StatusCode, 200);
    EXPECT_EQ(r->Body, "answer");
    EXPECT_GE(r->Body.capacity(), r->Body.size() + 64);

    auto seen = s.seen();
    ASSERT_EQ(seen.size(), 1u);
    const std::string want = R"({"name":"a\u003cb\"c","n":7})";
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/api/v1/auth/ctrl/ShowApp");
    EXPECT_EQ(seen[0].body, want);
    EXPECT_EQ(seen[0].value("Content-Length"), std::to_string(want.size()));
    for (const char* name : {"Content-Type", "Accept", "Authorization"}) EXPECT_EQ(seen[0].count(name), 1u) << name;
    EXPECT_EQ(seen[0].value("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].value("Accept"), "application/json");
    EXPECT_EQ(seen[0].value("Authorization"), "Bearer t0k");
    EXPECT_EQ(seen[0].count("Expect"), 0u);
    EXPECT_EQ(auth->calls, 1);
}

TEST(Transport, CallWithoutBodyStillSendsJsonHeadersAndLogsEmptyBody) {
    Server s(statuses({201}));
    auto log = std::make_shared<Recorder>();
    auto t = NewTransport(quick(), nullptr, log);
    StderrCapture err;
    auto r = t->Call(Context::Background(), "POST", s.url(), nullptr);
    err.finish();
    ASSERT_TRUE(r) << r.error().text();
    auto seen = s.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, "");
    EXPECT_EQ(seen[0].value("Content-Length"), "0");
    EXPECT_EQ(seen[0].value("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].value("Accept"), "application/json");
    EXPECT_EQ(seen[0].count("Authorization"), 0u);
    EXPECT_EQ(log->lines(), (std::vector<std::string>{"HTTP POST " + s.url(), "BODY ", "HTTP POST " + s.url() + " -> 201"}));
}

TEST(Transport, StatusDecidesBetweenAnswerRepeatAndGivingUp) {
    struct Case {
        const char* name;
        std::vector<int> answers;
        RetryOptions opts;
        long wantStatus;  // 0: an error is expected
        std::string wantError;
        size_t wantRequests;
    };
    const std::vector<Case> cases = {
        {"503 then 200", {503, 200}, quick(), 200, "", 2},
        {"404 at once", {404, 200}, quick(), 404, "", 1},
        {"400 at once", {400, 200}, quick(), 400, "", 1},
        {"501 at once", {501, 200}, quick(), 501, "", 1},
        {"418 is not repeatable", {418, 200}, quick(), 418, "", 1},
        {"every repeatable status", {408, 429, 500, 502, 503, 504, 200}, quick(6), 200, "", 7},
        {"four 503s", {503}, quick(3), 0, "HTTP request failed: POST {url} giving up after 4 attempt(s)", 4},
        {"no repeats", {500}, quick(0), 0, "HTTP request failed: POST {url} giving up after 1 attempt(s)", 1},
        {"negative repeats", {500}, quick(-2), 0, "HTTP request failed: POST {url} giving up after 1 attempt(s)", 1},
        {"zero options keep 503", {503, 200}, RetryOptions{}, 503, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server s(statuses(c.answers, "body of the answer"));
        auto t = NewTransport(c.opts, nullptr, nullptr);
        auto r = t->Call(Context::Background(), "POST", s.url(), nullptr);
        if (c.wantStatus != 0) {
            ASSERT_TRUE(r) << r.error().text();
            EXPECT_EQ(r->StatusCode, c.wantStatus);
            EXPECT_EQ(r->Body, "body of the answer");
        } else {
            ASSERT_FALSE(r);
            std::string want = c.wantError;
            want.replace(want.find("{url}"), 5, s.url());
            EXPECT_EQ(r.error().text(), want);
            EXPECT_FALSE(r.error().cause()->cause().has_value()) << "a status give-up has no cause";
        }
        EXPECT_EQ(s.seen().size(), c.wantRequests);
    }
}

// An answer after a repeat of a 5xx may answer a request already carried out once (a create
// answered 409 for its own record); after a 408 or 429 the server said it did nothing.
TEST(Transport, AnAnswerTellsWhetherAnEarlierSendsOutcomeWasUnknown) {
    struct Case {
        std::vector<int> answers;
        bool afterUnknown;
    } cases[] = {{{409}, false}, {{502, 409}, true}, {{429, 408, 409}, false}, {{429, 503, 200}, true}};
    for (const auto& c : cases) {
        Server s(statuses(c.answers));
        auto r = NewTransport(quick(), nullptr, nullptr)->Call(Context::Background(), "POST", s.url(), nullptr);
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->AfterUnknownSend, c.afterUnknown) << c.answers.size() << " answers, last " << r->StatusCode;
    }
}

TEST(Transport, RepeatsCarryTheSameBytesHeadersAndConnection) {
    Server s(statuses({503, 502, 200}));
    auto auth = std::make_shared<HeaderAuth>("Bearer same");
    auto t = NewTransport(quick(), auth, nullptr);
    Body body("x");
    ASSERT_TRUE(t->Call(Context::Background(), "POST", s.url(), &body));
    ASSERT_TRUE(t->Call(Context::Background(), "POST", s.url(), &body));
    auto seen = s.seen();
    ASSERT_EQ(seen.size(), 4u);
    for (const auto& r : seen) {
        EXPECT_EQ(r.body, seen[0].body);
        EXPECT_EQ(r.value("Authorization"), "Bearer same");
        EXPECT_EQ(r.remotePort, seen[0].remotePort) << "the connection is kept across attempts and calls";
    }
    EXPECT_EQ(auth->calls, 2) << "authentication is attached once per call";
}

TEST(Transport, LargeRepeatableAnswerIsDroppedAndTheRepeatSucceeds) {
    const std::string big(200000, 'e');
    Server s([&](const httplib::Request&, httplib::Response& res, int i) {
        res.status = i == 0 ? 503 : 200;
        res.set_content(i == 0 ? big : std::string("fine"), "text/plain");
    });
    auto t = NewTransport(quick(), nullptr, nullptr);
    auto r = t->Call(Context::Background(), "POST", s.url(), nullptr);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->StatusCode, 200);
    EXPECT_EQ(r->Body, "fine");
}

TEST(Transport, BodyCutOffAfterTheStatus) {
    // A repeatable answer whose body breaks is repeated; a final one is not sent again.
    Server s([](const httplib::Request& req, httplib::Response& res, int i) {
        res.status = req.path == "/final" ? 200 : (i == 0 ? 503 : 200);
        if (req.path == "/final" || i == 0) {
            res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
                sink.write("{\"a\":", 5);
                return false;
            });
            return;
        }
        res.set_content("whole", "text/plain");
    });
    auto t = NewTransport(quick(), nullptr, std::make_shared<Recorder>());
    StderrCapture err;
    auto r = t->Call(Context::Background(), "POST", s.url("/repeat"), nullptr);
    auto lines = undated(err.finish());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->Body, "whole");
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[1], "[ERR] error reading response body: transfer closed with outstanding read data remaining");
    EXPECT_THAT(lines[2], ::testing::MatchesRegex(".*/repeat \\(status: 503\\): retrying in .* \\(3 left\\)"));

    StderrCapture err2;
    auto f = t->Call(Context::Background(), "POST", s.url("/final"), nullptr);
    EXPECT_EQ(undated(err2.finish()).size(), 1u) << "no transport error and no repeat";
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().text(), "HTTP request failed: error reading response body: transfer closed with outstanding read data remaining");
    EXPECT_EQ(s.seen().size(), 3u);
}

TEST(Transport, LargeBodiesBothWays) {
    std::string big;
    for (int i = 0; i < 100000; ++i) big += "{\"i\":" + std::to_string(i) + "}\n";
    Server s([&](const httplib::Request&, httplib::Response& res, int) { res.set_content(big, "application/json"); });
    auto t = NewTransport(quick(), nullptr, nullptr);
    Body body(std::string(3 << 20, 'q'));
    auto r = t->Call(Context::Background(), "POST", s.url(), &body);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->Body, big);
    EXPECT_GE(r->Body.capacity(), big.size() + 64);
    auto seen = s.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body.size(), (3u << 20) + 17);
    EXPECT_EQ(seen[0].count("Expect"), 0u) << "a large body is sent without waiting for a 100-continue";
}

TEST(Transport, FollowsRedirectsAndIgnoresProxiesForLoopback) {
    Server s([](const httplib::Request& req, httplib::Response& res, int) {
        if (req.path == "/old") {
            res.status = 307;
            res.set_header("Location", "/new");
            return;
        }
        res.set_content(req.path + " " + req.body, "text/plain");
    });
    const std::string proxy = "http://127.0.0.1:" + std::to_string(closedPort());
    setenv("http_proxy", proxy.c_str(), 1);
    setenv("ALL_PROXY", proxy.c_str(), 1);
    auto t = NewTransport(quick(0), nullptr, nullptr);
    Body body("r");
    auto r = t->Call(Context::Background(), "POST", s.url("/old"), &body);
    unsetenv("http_proxy");
    unsetenv("ALL_PROXY");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->StatusCode, 200);
    EXPECT_EQ(r->Body, R"(/new {"name":"r","n":7})");
}

TEST(Transport, RefusedConnectionGivesUpWithTheCause) {
    const int port = closedPort();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api";
    auto t = NewTransport(quick(0), nullptr, nullptr);
    auto r = t->Call(Context::Background(), "POST", url, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "HTTP request failed: POST " + url + " giving up after 1 attempt(s): Failed to connect to 127.0.0.1 port " +
                                    std::to_string(port) + ": Connection refused");
    auto giveUp = r.error().cause();
    ASSERT_TRUE(giveUp && giveUp->cause());
    EXPECT_EQ(giveUp->cause()->text(), "Failed to connect to 127.0.0.1 port " + std::to_string(port) + ": Connection refused");

    // With repeats the count follows them.
    auto t3 = NewTransport(quick(2), nullptr, nullptr);
    auto r3 = t3->Call(Context::Background(), "GET", url, nullptr);
    ASSERT_FALSE(r3);
    EXPECT_THAT(r3.error().text(), StartsWith("HTTP request failed: GET " + url + " giving up after 3 attempt(s): Failed to connect"));
}

TEST(Transport, FailuresBeforeSendingSendNothing) {
    Server s(statuses({200}));
    struct Case {
        const char* name;
        std::string method, url;
        bool failingAuth;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"auth", "POST", s.url(), true, "failed to attach auth: no credentials"},
        {"method", "PO ST", s.url(), false, "failed to create request: invalid method \"PO ST\""},
        {"control character", "POST", s.url("/a\nb"), false, "failed to create request: invalid control character in URL"},
        {"bad escape", "POST", s.url("/a%zz"), false, "failed to create request: invalid URL escape"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = NewTransport(quick(), std::make_shared<HeaderAuth>("x", c.failingAuth), std::make_shared<Recorder>());
        auto r = t->Call(Context::Background(), c.method, c.url, nullptr);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.want);
    }
    EXPECT_TRUE(s.seen().empty());
}

TEST(Transport, UnsupportedSchemeIsATransportError) {
    auto t = NewTransport(quick(1), nullptr, nullptr);
    auto r = t->Call(Context::Background(), "POST", "ftp://127.0.0.1:1/x", nullptr);
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().text(), StartsWith("HTTP request failed: POST ftp://127.0.0.1:1/x giving up after 2 attempt(s): "));
}

TEST(Transport, ContextEndingDuringAWaitReturnsItsOwnError) {
    struct Case {
        const char* name;
        bool cancel;  // else a deadline
    };
    for (const auto& c : {Case{"cancelled", true}, Case{"deadline", false}}) {
        SCOPED_TRACE(c.name);
        Server s(statuses({503}));
        auto t = NewTransport(RetryOptions{3, 20s, 30s, 2.0, {503}}, nullptr, nullptr);
        auto ctx = c.cancel ? Context::Background().WithCancel() : Context::Background().WithTimeout(200ms);
        std::jthread canceller;
        if (c.cancel)
            canceller = std::jthread([&] {
                for (int i = 0; i < 2000 && s.seen().empty(); ++i) std::this_thread::sleep_for(1ms);
                std::this_thread::sleep_for(20ms);
                ctx.cancel();
            });
        const auto start = std::chrono::steady_clock::now();
        auto r = t->Call(ctx, "POST", s.url(), nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        ASSERT_FALSE(r);
        const auto& want = c.cancel ? Context::Canceled() : Context::DeadlineExceeded();
        EXPECT_EQ(r.error().text(), "HTTP request failed: " + want.text());
        ASSERT_TRUE(r.error().cause());
        EXPECT_EQ(&r.error().cause()->node(), &want.node()) << "the context's own error, not wrapped";
        EXPECT_EQ(s.seen().size(), 1u);
    }
}

TEST(Transport, CancellingAbortsASlowTransfer) {
    struct Case {
        const char* name;
        bool midBody;
        std::int64_t retries;
        std::string wantSuffix;
    };
    const std::vector<Case> cases = {
        {"waiting for the answer, with repeats", false, 3, "HTTP request failed: context canceled"},
        {"inside the body of a final answer", true, 3,
         "HTTP request failed: error reading response body: request aborted: context canceled"},
        {"waiting for the answer, no repeats", false, 0, "giving up after 1 attempt(s): request aborted: context canceled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server* self = nullptr;
        Server s([&](const httplib::Request&, httplib::Response& res, int) {
            if (!c.midBody) {
                self->hold();
                res.set_content("late", "text/plain");
                return;
            }
            res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
                sink.write("[1,", 3);
                self->hold();
                return false;
            });
        });
        self = &s;
        auto ctx = Context::Background().WithCancel();
        std::jthread canceller([&] {
            std::this_thread::sleep_for(150ms);
            ctx.cancel();
        });
        auto t = NewTransport(RetryOptions{c.retries, 1ms, 1ms, 1.0, {503}}, nullptr, nullptr);
        const auto start = std::chrono::steady_clock::now();
        auto r = t->Call(ctx, "POST", s.url(), nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        ASSERT_FALSE(r);
        EXPECT_THAT(r.error().text(), ::testing::EndsWith(c.wantSuffix));
        EXPECT_TRUE(r.error().is(Context::Canceled()));
        s.release();
    }
}

TEST(Transport, DiagnosticLinesOnlyWithALogger) {
    const int port = closedPort();
    const std::string refused = "http://127.0.0.1:" + std::to_string(port) + "/r";
    Server s(statuses({503, 200}));
    struct Case {
        const char* name;
        std::string url;
        bool logger;
        std::vector<std::string> wantPatterns;  // over the undated lines, '*' for any text
    };
    const std::string ok = "POST http://127.0.0.1:" + std::to_string(s.port()) + "/x";
    const std::string bad = "POST " + refused;
    // clang-format off
    const std::vector<Case> cases = {
        {"status repeat", s.url(), true, {"[DEBUG] " + ok, "[DEBUG] " + ok + " (status: 503): retrying in 1*ms (3 left)"}},
        {"transport errors", refused, true,
         {"[DEBUG] " + bad,
          "[ERR] " + bad + " request failed: Failed to connect to 127.0.0.1 port " + std::to_string(port) + ": Connection refused",
          "[DEBUG] " + bad + ": retrying in 1*ms (1 left)", "[ERR] " + bad + " request failed: Failed to connect*"}},
        {"silent without logger", refused, false, {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opts = quick(c.url == refused ? 1 : 3);
        opts.MaxDelay = 1ms;
        auto t = NewTransport(opts, nullptr, c.logger ? std::make_shared<Recorder>() : nullptr);
        StderrCapture err;
        (void)t->Call(Context::Background(), "POST", c.url, nullptr);
        auto lines = undated(err.finish());
        ASSERT_EQ(lines.size(), c.wantPatterns.size()) << ::testing::PrintToString(lines);
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(testing::globMatch(c.wantPatterns[i], lines[i])) << lines[i];
    }
}

TEST(Transport, PasswordOfTheUrlNeverShows) {
    Server s(statuses({503}));
    const std::string url = "http://ops:s3cr3t@127.0.0.1:" + std::to_string(s.port()) + "/x";
    const std::string shown = "http://ops:xxxxx@127.0.0.1:" + std::to_string(s.port()) + "/x";
    auto log = std::make_shared<Recorder>();
    auto t = NewTransport(quick(1), std::make_shared<HeaderAuth>("Bearer tok3n"), log);
    StderrCapture err;
    auto r = t->Call(Context::Background(), "POST", url, nullptr);
    const std::string diag = err.finish();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "HTTP request failed: POST " + shown + " giving up after 2 attempt(s)");
    std::string all = diag;
    for (const auto& l : log->lines()) all += l + "\n";
    EXPECT_THAT(all, HasSubstr(shown));
    EXPECT_THAT(all, ::testing::Not(HasSubstr("s3cr3t")));
    EXPECT_THAT(all, ::testing::Not(HasSubstr("tok3n")));
    EXPECT_EQ(log->lines().front(), "HTTP POST " + shown);
    EXPECT_EQ(s.seen().at(0).value("Authorization"), "Bearer tok3n") << "the provider's header wins over the URL's user part";
}

TEST(Transport, ConcurrentCallsOnOneTransport) {
    Server s([](const httplib::Request& req, httplib::Response& res, int) { res.set_content(req.body, "application/json"); });
    auto t = NewTransport(quick(), std::make_shared<HeaderAuth>("Bearer c"), nullptr);
    std::atomic<int> good{0};
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                for (int k = 0; k < 5; ++k) {
                    Body b("t" + std::to_string(i) + "-" + std::to_string(k));
                    auto r = t->Call(Context::Background(), "POST", s.url(), &b);
                    if (r && r->Body == R"({"name":")" + ("t" + std::to_string(i) + "-" + std::to_string(k)) + R"(","n":7})") ++good;
                }
            });
    }
    EXPECT_EQ(good, 40);
}

TEST(RedactURL, MasksOnlyThePasswordOfTheUserPart) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://host/api", "https://host/api"},
        {"https://user@host/api", "https://user@host/api"},
        {"https://user:pw@host/api", "https://user:xxxxx@host/api"},
        {"https://user:@host", "https://user:xxxxx@host"},
        {"https://user:p@ss@host:8443/a@b?q=c:d@e", "https://user:xxxxx@host:8443/a@b?q=c:d@e"},
        {"https://host/path?u=a:b@c", "https://host/path?u=a:b@c"},
        // Whatever the shape: no scheme, a broken scheme, a password holding / ? #.
        {"demo:PW-SECRET@127.0.0.1:1/api/v1/login", "demo:xxxxx@127.0.0.1:1/api/v1/login"},
        {"http:/demo:PW@127.0.0.1:1/api", "http:/demo:xxxxx@127.0.0.1:1/api"},
        {"http:demo:PW@h", "http:xxxxx@h"},  // more hidden, never less
        {"//demo:PW@h/x", "//demo:xxxxx@h/x"},
        {"https://u:pa/ss@host/api", "https://u:xxxxx@host/api"},
        {"https://u:pa?ss@host/api", "https://u:xxxxx@host/api"},
        {"https://u:pa#ss@host/api", "https://u:xxxxx@host/api"},
        {"https://u:a/b?c#d@host:1/api", "https://u:xxxxx@host:1/api"},
        {"host:8080/api", "host:8080/api"},
        {"user@host:8080/api", "user@host:8080/api"},
        {"not a url", "not a url"},
        {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(curl::redactURL(in), want) << in;
}

TEST(Backoff, DefaultWaitsAreOneTwoFourSecondsPlusAtMostTenPercent) {
    const RetryOptions defaults{3, 1s, 30s, 2.0, {408, 429, 500, 502, 503, 504}};
    const std::vector<std::chrono::nanoseconds> base = {1s, 2s, 4s};
    for (std::int64_t n = 0; n < 3; ++n) {
        EXPECT_EQ(backoffBase(defaults, n), base[n]);
        EXPECT_EQ(backoffWait(defaults, n, 0.0), base[n]);
        EXPECT_EQ(backoffWait(defaults, n, 0.5), base[n] + base[n] / 20);
        EXPECT_LT(backoffWait(defaults, n, 0.9999999), base[n] + base[n] / 10);
    }
}

TEST(Backoff, TruncatedPowerCapThenJitter) {
    struct Case {
        RetryOptions opts;
        std::vector<std::chrono::nanoseconds> want;  // attempts 0, 1, 2, ...
    };
    const std::vector<Case> cases = {
        {{0, 1s, 30s, 1.5, {}}, {1s, 1s, 2s, 3s, 5s, 7s, 11s, 17s, 25s, 30s, 30s}},
        {{0, 1s, 3s, 1.5, {}}, {1s, 1s, 2s, 3s, 3s, 3s}},
        {{0, 10ms, 1s, 3.0, {}}, {10ms, 30ms, 90ms, 270ms, 810ms, 1s}},
        {{0, 1s, 30s, 0.0, {}}, {1s, 0s, 0s}},
        {{0, 1s, 30s, 2.0, {}}, {1s, 2s, 4s, 8s, 16s, 30s}},
        {{}, {0s, 0s}},
    };
    for (const auto& c : cases)
        for (size_t n = 0; n < c.want.size(); ++n)
            EXPECT_EQ(backoffBase(c.opts, static_cast<std::int64_t>(n)), c.want[n]) << "attempt " << n << " factor " << c.opts.Multiplier;
    // A cap of 3 s leaves up to 0.3 s of jitter on top.
    const RetryOptions capped{0, 1s, 3s, 1.5, {}};
    EXPECT_EQ(backoffWait(capped, 5, 0.5), 3150ms);
    EXPECT_EQ(backoffWait(capped, 5, 0.0), 3s);
    // A factor that overflows ends at the cap instead of wrapping around.
    EXPECT_EQ(backoffBase(RetryOptions{0, 1s, 30s, 10.0, {}}, 400), 30s);
    // Jitter is truncated to whole nanoseconds.
    EXPECT_EQ(backoffWait(RetryOptions{0, 7ns, 7ns, 1.0, {}}, 0, 0.99), 7ns);
}

TEST(Backoff, JitterFractionStaysInRange) {
    for (int i = 0; i < 1000; ++i) {
        const double r = jitterFraction();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
    }
}

TEST(Request, SetHeaderReplacesEveryValueOfTheName) {
    Request req;
    req.SetHeader("Accept", "text/plain");
    req.SetHeader("X-Other", "1");
    req.SetHeader("accept", "application/json");
    req.SetHeader("ACCEPT", "application/json");
    ASSERT_NE(req.Header("Accept"), nullptr);
    EXPECT_EQ(*req.Header("aCCept"), "application/json");
    EXPECT_EQ(req.Headers().size(), 2u);
    EXPECT_EQ(req.Header("Authorization"), nullptr);
}

TEST(CurlLoader, MissingLibraryIsAClearError) {
    auto r = curl::resolve("libcurl-not-installed.so.4");
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().text(), StartsWith("failed to load libcurl: libcurl-not-installed.so.4: cannot open shared object file"));
    ASSERT_TRUE(curl::load());
}

}  // namespace
}  // namespace orvane::http
