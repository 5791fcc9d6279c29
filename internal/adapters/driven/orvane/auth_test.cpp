/*
 * Tests the token providers against scripted loopback servers that record what they receive. Most
 * cases go through attach, which starts with a stale Authorization header, so the result shows
 * whether the provider replaced the header or left it alone. Login counts tell whether a token
 * came from the cache or from a new login. Further cases cover the exact login body, odd and
 * oversized answers, redirects, expiry on a hand-set clock, concurrent first use, and secrets
 * staying out of the log.
 */
#include "internal/adapters/driven/orvane/auth.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>

#include "internal/adapters/internal/http/plain_client.hpp"
#include "internal/adapters/internal/http/test_server.hpp"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Server;

// A login server: answers /api/v1/login with the scripted answers in turn (the last one from
// then on) and echoes the Authorization header of any other path.
struct LoginAnswer {
    int status;
    std::string body;
};

// The list must not be empty, since the index below is clamped to its size minus one. The delay
// applies to logins and not to the echoed paths.
Server::Handler loginAnswers(std::vector<LoginAnswer> answers, std::chrono::milliseconds delay = 0ms) {
    // Shared and atomic, so that copies of the handler and parallel requests count on one counter.
    auto logins = std::make_shared<std::atomic<size_t>>(0);
    return [answers = std::move(answers), delay, logins](const httplib::Request& req, httplib::Response& res, int) {
        if (req.path != "/api/v1/login") {
            res.set_content(req.get_header_value("Authorization"), "text/plain");
            return;
        }
        std::this_thread::sleep_for(delay);
        // fetch_add gives the count before this login: with two answers, the first three logins
        // take indexes 0, 1 and 1.
        const auto& a = answers[std::min(logins->fetch_add(1), answers.size() - 1)];
        res.status = a.status;
        res.set_content(a.body, "application/json");
    };
}

// Counts from the server's own record, so failed logins are included and other paths are not.
size_t loginCount(Server& s) {
    size_t n = 0;
    for (const auto& r : s.seen()) n += r.path == "/api/v1/login";
    return n;
}

// Attach on a fresh request that already carries a stale Authorization header.
std::pair<Status, http::Request> attach(AuthProvider& p, const Context& ctx = Context::Background()) {
    http::Request req;
    req.SetHeader("Authorization", "Bearer stale");
    auto st = p.Attach(ctx, req);
    return {st, req};
}

// The marker keeps a missing header apart from one that is present but empty.
std::string authorization(const http::Request& req) {
    auto* v = req.Header("Authorization");
    return v ? *v : "<none>";
}

TEST(StaticTokenProvider, SetsOrLeavesTheHeader) {
    struct Case {
        std::string token;
        bool preset;
        std::string want;
    };
    // The four cases cross an empty or set token with a header that is absent or already there. An
    // empty token must neither add a header nor clear one.
    for (const auto& c : {Case{"abc", false, "Bearer abc"}, Case{"abc", true, "Bearer abc"}, Case{"", false, "<none>"},
                          Case{"", true, "Bearer stale"}}) {
        StaticTokenProvider p(c.token);
        http::Request req;
        // Set in lower case on purpose: the provider writes "Authorization", and the lookup and
        // the size check below prove that both spellings are one header.
        if (c.preset) req.SetHeader("authorization", "Bearer stale");
        ASSERT_TRUE(p.Attach(Context::Background(), req));
        EXPECT_EQ(authorization(req), c.want) << c.token << c.preset;
        EXPECT_LE(req.Headers().size(), 1u);
    }
    NoAuthProvider none;
    http::Request req;
    ASSERT_TRUE(none.Attach(Context::Background(), req));
    EXPECT_TRUE(req.Headers().empty());
}

TEST(UsernamePasswordProvider, LogsInWithTheExactBodyAtTheBaseWithoutTrailingSlashes) {
    Server s(loginAnswers({{200, R"({"token":"tk1","expires":"soon"})"}}));
    // The three trailing slashes must vanish from the base, or the path seen by the server would
    // not be exactly /api/v1/login. The name and password hold characters that JSON escaping has
    // to deal with.
    auto p = NewUsernamePasswordProvider("http://127.0.0.1:" + std::to_string(s.port()) + "///", "ann<", "p\"w&\\");
    EXPECT_EQ(p->BaseURL, "http://127.0.0.1:" + std::to_string(s.port()));
    auto [st, req] = attach(*p);
    ASSERT_TRUE(st) << st.error().text();
    EXPECT_EQ(authorization(req), "Bearer tk1");
    EXPECT_EQ(req.Headers().size(), 1u) << "the provider's value replaces the one already there";

    auto seen = s.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/api/v1/login");
    const std::string want = R"({"password":"p\"w\u0026\\","username":"ann\u003c"})";
    EXPECT_EQ(seen[0].body, want);
    EXPECT_EQ(seen[0].value("Content-Length"), std::to_string(want.size()));
    EXPECT_EQ(seen[0].value("Content-Type"), "application/json");
    // The stale Authorization value belongs to the request being prepared and must not leak into
    // the login request.
    for (const char* absent : {"Accept", "Authorization"}) EXPECT_EQ(seen[0].count(absent), 0u) << absent;
}

TEST(UsernamePasswordProvider, LoginAnswers) {
    struct Case {
        const char* name;
        LoginAnswer answer;
        std::string wantHeader;  // when the attach succeeds
        std::string wantError;   // else the whole error text
        // Set where the rest of the message comes from the JSON decoder; the test then pins the
        // prefix and asks that something follows it.
        bool errorIsPrefix = false;
    };
    // An expected "Bearer stale" means that the login succeeded without giving a token, so Attach
    // reported success and left the header alone. Rows with an error text expect Attach to fail.
    const std::vector<Case> cases = {
        {"token", {200, R"({"token":"abc"})"}, "Bearer abc", ""},
        {"other spelling", {200, R"({"Token":"abc"})"}, "Bearer abc", ""},
        {"exact spelling wins, first", {200, R"({"token":"exact","TOKEN":"folded"})"}, "Bearer exact", ""},
        {"exact spelling wins, last", {200, R"({"TOKEN":"folded","token":"exact"})"}, "Bearer exact", ""},
        {"nested token ignored", {200, R"({"data":{"token":"inner"},"token":"outer"})"}, "Bearer outer", ""},
        {"white space around", {200, " \n{\"token\" : \"abc\"}\n"}, "Bearer abc", ""},
        {"empty object", {200, "{}"}, "Bearer stale", ""},
        {"empty token", {200, R"({"token":""})"}, "Bearer stale", ""},
        {"null token", {200, R"({"token":null})"}, "Bearer stale", ""},
        {"null body", {200, "null"}, "Bearer stale", ""},
        {"201", {201, R"({"token":"abc"})"}, "", R"(failed to get token: login failed with status 201: {"token":"abc"})"},
        {"204", {204, ""}, "", "failed to get token: login failed with status 204: "},
        {"401", {401, "bad credentials\n"}, "", "failed to get token: login failed with status 401: bad credentials\n"},
        {"empty body", {200, ""}, "", "failed to get token: error parsing JSON (status 200): ", true},
        {"not JSON", {200, "token=abc"}, "", "failed to get token: error parsing JSON (status 200): ", true},
        {"array", {200, R"(["abc"])"}, "", "failed to get token: error parsing JSON (status 200): expected a JSON object, found array"},
        {"string", {200, R"("abc")"}, "", "failed to get token: error parsing JSON (status 200): expected a JSON object, found string"},
        {"trailing text", {200, R"({"token":"abc"} x)"}, "", "failed to get token: error parsing JSON (status 200): ", true},
        {"two objects", {200, R"({"token":"a"}{"token":"b"})"}, "", "failed to get token: error parsing JSON (status 200): ", true},
        {"cut off", {200, R"({"token":"ab)"}, "", "failed to get token: error parsing JSON (status 200): ", true},
        {"number token", {200, R"({"token":5})"}, "", "failed to get token: error parsing JSON (status 200): member token: expected a string, found number"},
        {"object token", {200, R"({"Token":{}})"}, "", "failed to get token: error parsing JSON (status 200): member token: expected a string, found object"},
        {"boolean body", {200, "true"}, "", "failed to get token: error parsing JSON (status 200): expected a JSON object, found boolean"},
        {"escaped token", {200, R"({"t\u006fken":"a\/b"})"}, "Bearer a/b", ""},
        {"losing spelling not taken", {200, R"({"token":"exact","Token":5})"}, "Bearer exact", ""},
        {"bytes that are not UTF-8", {200, "{\"token\":\"a\xff\"}"}, "", "failed to get token: error parsing JSON (status 200): ", true},
        {"lone surrogate in the token", {200, R"({"token":"\ud83d"})"}, "", "failed to get token: error parsing JSON (status 200): ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and provider for each case keep the login count and the cache from carrying
        // over.
        Server s(loginAnswers({c.answer}));
        auto p = NewUsernamePasswordProvider(s.url(""), "u", "p");
        auto [st, req] = attach(*p);
        if (c.wantError.empty()) {
            ASSERT_TRUE(st) << st.error().text();
            EXPECT_EQ(authorization(req), c.wantHeader);
        } else {
            ASSERT_FALSE(st);
            if (c.errorIsPrefix) {
                EXPECT_THAT(st.error().text(), ::testing::StartsWith(c.wantError));
                EXPECT_GT(st.error().text().size(), c.wantError.size()) << "the decoder's message follows";
            } else {
                EXPECT_EQ(st.error().text(), c.wantError);
            }
        }
        // Only a non-empty token is kept: every other outcome logs in again next time.
        (void)attach(*p);
        // The "token" case is served from the cache the second time and counts one login. "null
        // token" succeeds without anything to keep, and "401" fails, so each of them counts two.
        const bool kept = c.wantError.empty() && c.wantHeader != "Bearer stale";
        EXPECT_EQ(loginCount(s), kept ? 1u : 2u);
    }
}

// A login's answer is a token: one past 1 MiB is refused whole, one at the bound is read.
TEST(UsernamePasswordProvider, AnswerPastItsBoundIsRefused) {
    const std::string token = R"({"token":"abc"})";
    // 1 << 20 is 1,048,576 bytes, the largest answer the default login client still accepts.
    const std::size_t bound = std::size_t{1} << 20;
    for (std::size_t size : {bound, bound + 1}) {
        // The JSON is 15 bytes, so 1,048,561 spaces fill it to the bound and one more goes past.
        // Trailing white space is legal JSON, so size is the one thing that differs between the
        // runs.
        Server s(loginAnswers({{200, token + std::string(size - token.size(), ' ')}}));
        auto p = NewUsernamePasswordProvider(s.url(""), "u", "p");
        auto [st, req] = attach(*p);
        if (size == bound) {
            ASSERT_TRUE(st) << st.error().text();
            EXPECT_EQ(authorization(req), "Bearer abc");
        } else {
            ASSERT_FALSE(st);
            EXPECT_EQ(st.error().text(), "failed to get token: error reading response body: answer larger than 1 MiB");
        }
    }
}

// The password goes to the configured server only: a redirect is a failed login.
TEST(UsernamePasswordProvider, LoginFollowsNoRedirect) {
    // Would give out a usable token if a redirect were followed, so a followed redirect shows up
    // as a success as well as in the count below.
    Server elsewhere(loginAnswers({{200, R"({"token":"stolen"})"}}));
    // 307 and 308 ask a client to repeat the POST with its body, which here holds the password;
    // the other three are commonly followed with a GET.
    for (int status : {301, 302, 303, 307, 308}) {
        Server s([&](const httplib::Request&, httplib::Response& res, int) {
            res.status = status;
            res.set_header("Location", elsewhere.url("/api/v1/login"));
            res.set_content("moved", "text/plain");
        });
        auto p = NewUsernamePasswordProvider(s.url(""), "u", "p");
        auto [st, req] = attach(*p);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().text(), "failed to get token: login failed with status " + std::to_string(status) + ": moved");
    }
    // Checked once after the loop, so it covers all five statuses.
    EXPECT_EQ(elsewhere.seen().size(), 0u);
}

TEST(UsernamePasswordProvider, TokenServesOneHourOnTheSteadyClock) {
    Server s(loginAnswers({{200, R"({"token":"first"})"}, {200, R"({"token":"second"})"}}));
    auto p = NewUsernamePasswordProvider(s.url(""), "u", "p");
    // Starts well away from the clock's zero, which is the provider's initial expiry. Atomic
    // because the clock callback reads it while the test moves it.
    std::atomic<std::chrono::steady_clock::time_point> now{std::chrono::steady_clock::time_point{} + 100h};
    // Installed before the first attach, so that the first expiry is computed on this clock too.
    p->setClock([&] { return now.load(); });
    const auto t = now.load();

    EXPECT_EQ(authorization(attach(*p).second), "Bearer first");
    // One nanosecond before the expiry the cached token must still be served, with no second
    // login.
    now = t + 1h - 1ns;
    EXPECT_EQ(authorization(attach(*p).second), "Bearer first");
    EXPECT_EQ(loginCount(s), 1u);
    // The expiry itself is outside the validity, because the provider compares with less-than.
    now = t + 1h;
    EXPECT_EQ(authorization(attach(*p).second), "Bearer second");
    EXPECT_EQ(loginCount(s), 2u);
    // The second token was fetched at t + 1h, so its own hour runs until t + 2h; this is its last
    // valid nanosecond.
    now = t + 2h - 1ns;
    EXPECT_EQ(authorization(attach(*p).second), "Bearer second");
    EXPECT_EQ(loginCount(s), 2u);
}

// A refused login must leave no trace in the cache: the second attach has to ask again and gets
// the second scripted answer.
TEST(UsernamePasswordProvider, FailedLoginIsNotRemembered) {
    Server s(loginAnswers({{401, "no"}, {200, R"({"token":"ok"})"}}));
    auto p = NewUsernamePasswordProvider(s.url(""), "u", "p");
    auto [st1, r1] = attach(*p);
    ASSERT_FALSE(st1);
    EXPECT_EQ(st1.error().text(), "failed to get token: login failed with status 401: no");
    auto [st2, r2] = attach(*p);
    ASSERT_TRUE(st2) << st2.error().text();
    EXPECT_EQ(authorization(r2), "Bearer ok");
    EXPECT_EQ(loginCount(s), 2u);
}

TEST(UsernamePasswordProvider, HttpFailuresOfTheLogin) {
    // A port with no listener, so the connection is refused at once and the whole error text can
    // be compared.
    const int port = testing::closedPort();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    auto refused = NewUsernamePasswordProvider(base, "u", "p");
    auto [st, req] = attach(*refused);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "failed to get token: POST " + base + "/api/v1/login: Failed to connect to 127.0.0.1 port " +
                                     std::to_string(port) + ": Connection refused");

    Server s([](const httplib::Request&, httplib::Response& res, int) {
        // Sends five bytes of JSON and then returns false, which breaks off the chunked answer
        // before its end.
        res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
            sink.write("{\"tok", 5);
            return false;
        });
    });
    auto cut = NewUsernamePasswordProvider(s.url(""), "u", "p");
    auto [st2, req2] = attach(*cut);
    ASSERT_FALSE(st2);
    EXPECT_THAT(st2.error().text(), ::testing::StartsWith("failed to get token: error reading response body: "));
    // getToken's caller sees the login's read failure as text and cannot mistake it for a failure
    // to read the answer to its own request.
    EXPECT_EQ(st2.error().find<http::BodyReadError>(), nullptr) << "only the cause's text is carried";

    // The login's own limit bounds a server that never answers.
    Server* self = nullptr;
    // The handler needs the server it belongs to, which does not exist yet while the handler is
    // being passed to its constructor; hence the pointer, set before the first request.
    Server slow([&](const httplib::Request&, httplib::Response& res, int) {
        self->hold();
        res.set_content("late", "text/plain");
    });
    self = &slow;
    // Passes its own client with a 150 ms limit, because the default one would make the test wait
    // 30 seconds.
    auto limited = NewUsernamePasswordProvider(slow.url(""), "u", "p", http::NewPlainClient(150ms));
    auto [st3, req3] = attach(*limited);
    ASSERT_FALSE(st3);
    EXPECT_THAT(st3.error().text(), HasSubstr("timed out"));
    // A base without a trailing slash stays as it is; making the provider sends nothing, so "x"
    // need not be a real address.
    EXPECT_EQ(NewUsernamePasswordProvider("x", "u", "p")->BaseURL, "x");
}

TEST(UsernamePasswordProvider, ConcurrentFirstUseLogsInOnce) {
    // The 100 ms delay keeps the first login running while the other threads arrive. A second
    // login would receive "second" and so show up in the results as well as in the count.
    Server s(loginAnswers({{200, R"({"token":"shared"})"}, {200, R"({"token":"second"})"}}, 100ms));
    auto p = NewUsernamePasswordProvider(s.url(""), "u", "p");
    constexpr int kThreads = 6;
    // Holds each thread until all six are ready, so that they find the cache empty together.
    std::latch start(kThreads);
    std::vector<std::string> got(kThreads);
    {
        // The threads join at the end of this block, so the results are complete before they are
        // read below.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                // Each thread writes its own element of a vector that is not resized, so no lock
                // is needed.
                got[i] = authorization(attach(*p).second);
            });
    }
    EXPECT_EQ(loginCount(s), 1u);
    for (const auto& g : got) EXPECT_EQ(g, "Bearer shared");
}

TEST(UsernamePasswordProvider, SecretsNeverReachALogLine) {
    Server s(loginAnswers({{200, R"({"token":"T0KEN-xyz"})"}}));
    auto log = std::make_shared<testing::Recorder>();
    auto p = NewUsernamePasswordProvider(s.url(""), "u", "PASSW0RD-abc");
    auto t = http::NewTransport(http::RetryOptions{1, 1ms, 1ms, 1.0, {503}}, p, log);
    // Starts before the call, so that text written straight to stderr is searched along with the
    // logger's lines.
    testing::StderrCapture err;
    auto r = t->Call(Context::Background(), "POST", s.url("/api/v1/auth/ctrl/ShowApp"), nullptr);
    std::string all = err.finish();
    ASSERT_TRUE(r) << r.error().text();
    // The path is not the login's, so the server echoes the Authorization header. The raw token in
    // the answer's Body proves that hiding applies to shown text and not to the data.
    EXPECT_EQ(r->Body, "Bearer T0KEN-xyz") << "the token reached the server";
    for (const auto& l : log->lines()) all += l + "\n";
    // Proves that something was logged; without it the two absence checks below would also pass on
    // empty output.
    EXPECT_THAT(all, HasSubstr("HTTP POST "));
    EXPECT_THAT(all, Not(HasSubstr("PASSW0RD")));
    EXPECT_THAT(all, Not(HasSubstr("T0KEN")));

    // A wrong password surfaces through the transport's prefix, and nothing is sent.
    Server denied(loginAnswers({{401, R"({"message":"invalid"})"}}));
    auto t2 = http::NewTransport(http::RetryOptions{}, NewUsernamePasswordProvider(denied.url(""), "u", "bad"), nullptr);
    auto r2 = t2->Call(Context::Background(), "POST", denied.url("/api/v1/auth/ctrl/ShowApp"), nullptr);
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().text(), R"(failed to attach auth: failed to get token: login failed with status 401: {"message":"invalid"})");
    // The one request seen is the login itself; the ShowApp call was never sent.
    EXPECT_EQ(denied.seen().size(), 1u);
}

}  // namespace
}  // namespace orvane::platform
