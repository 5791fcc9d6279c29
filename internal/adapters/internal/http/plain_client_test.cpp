#include "internal/adapters/internal/http/plain_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/adapters/internal/http/test_server.hpp"

namespace orvane::http {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::Server;

TEST(PlainClient, SendsOnlyTheGivenHeadersAndNeverRepeats) {
    Server s(testing::statuses({503, 200}, "busy"));
    auto c = NewPlainClient(5s);
    const std::string body = R"({"password":"p","username":"u"})";
    auto r = c->Do(Context::Background(), "POST", s.url("/api/v1/login"), {{"Content-Type", "application/json"}}, body);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->StatusCode, 503);
    EXPECT_EQ(r->Body, "busy");
    EXPECT_GE(r->Body.capacity(), r->Body.size() + 64);
    auto seen = s.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/api/v1/login");
    EXPECT_EQ(seen[0].body, body);
    EXPECT_EQ(seen[0].value("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(seen[0].value("Content-Type"), "application/json");
    for (const char* absent : {"Accept", "Authorization", "Expect"}) EXPECT_EQ(seen[0].count(absent), 0u) << absent;

    // Without a Content-Type of its own none is sent.
    ASSERT_TRUE(c->Do(Context::Background(), "POST", s.url(), {}, "x"));
    EXPECT_EQ(s.seen().at(1).count("Content-Type"), 0u);
}

TEST(PlainClient, FailuresAreTheHttpLayersOwn) {
    const int port = testing::closedPort();
    const std::string refused = "http://127.0.0.1:" + std::to_string(port) + "/api/v1/login";
    Server* self = nullptr;
    Server s([&](const httplib::Request& req, httplib::Response& res, int) {
        if (req.path == "/cut") {
            res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
                sink.write("{\"tok", 5);
                return false;  // drops the connection inside the body
            });
            return;
        }
        self->hold();
        res.set_content("late", "text/plain");
    });
    self = &s;

    struct Case {
        const char* name;
        std::string url;
        std::chrono::milliseconds limit;
        std::string want;  // substring of the error
        bool bodyRead;
    };
    const std::vector<Case> cases = {
        {"refused", refused, 5s, "POST " + refused + ": Failed to connect to 127.0.0.1 port " + std::to_string(port) + ": Connection refused", false},
        {"overall limit", s.url("/slow"), 200ms, "POST " + s.url("/slow") + ": Operation timed out", false},
        {"cut inside the body", s.url("/cut"), 5s, "", true},
        {"credentials in the URL stay hidden", "http://u:pw@127.0.0.1:" + std::to_string(port) + "/x", 5s,
         "POST http://u:xxxxx@127.0.0.1:" + std::to_string(port) + "/x: Failed to connect", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = NewPlainClient(c.limit);
        const auto start = std::chrono::steady_clock::now();
        auto r = client->Do(Context::Background(), "POST", c.url, {}, "{}");
        EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
        ASSERT_FALSE(r);
        EXPECT_THAT(r.error().text(), HasSubstr(c.want));
        EXPECT_EQ(r.error().find<BodyReadError>() != nullptr, c.bodyRead) << r.error().text();
    }
}

TEST(PlainClient, ContextCancellationEndsTheRequest) {
    Server* self = nullptr;
    Server s([&](const httplib::Request&, httplib::Response& res, int) {
        self->hold();
        res.set_content("late", "text/plain");
    });
    self = &s;
    auto ctx = Context::Background().WithCancel();
    std::jthread canceller([&] {
        std::this_thread::sleep_for(100ms);
        ctx.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    auto r = NewPlainClient(30s)->Do(ctx, "POST", s.url(), {}, "{}");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(Context::Canceled())) << r.error().text();
}

}  // namespace
}  // namespace orvane::http
