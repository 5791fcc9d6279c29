/*
 * Checks which redirects are followed, with what request, and how much of an answer's body is
 * kept. The first test calls redirectTarget and sameOrigin directly; the others run a whole
 * Transport against scripted loopback servers, then compare the answer with the requests that
 * those servers recorded. Server handlers capture the loop's status and other locals by reference,
 * so these must outlive the server. A transport that still holds connections has to be destroyed
 * before the servers it talked to.
 */
#include "internal/adapters/internal/http/redirect.hpp"

#include <gtest/gtest.h>

#include "internal/adapters/internal/http/test_server.hpp"
#include "internal/adapters/internal/http/transport.hpp"

namespace orvane::http {
namespace {

using namespace std::chrono_literals;
using testing::Server;

class Body final : public JsonBody {
public:
    // Yields {"k":"v"}, the text that the redirect test expects to find unchanged at the second
    // server.
    void WriteJson(support::JsonWriter& w) const override { w.beginObject().key("k").string("v").endObject(); }
};

class Bearer final : public AuthProvider {
public:
    // Puts one fixed token on the request, so that a test can tell from the recorded headers which
    // servers received it.
    Status Attach(const Context&, Request& req) override {
        req.SetHeader("Authorization", "Bearer secret");
        return {};
    }
};

// With MaxRetries 0 the first attempt is also the last. The scripted servers here do not send 503,
// so their statuses come back as answers instead of ending in a "giving up" error.
RetryOptions once() { return RetryOptions{0, 1ms, 1ms, 2.0, {503}}; }

TEST(Redirect, OnlyTheOnesThatKeepTheRequest) {
    struct Case {
        std::string from;
        long status;
        std::string location;
        std::optional<std::string> want;
    } cases[] = {
        {"http://a/x", 307, "http://b/y", "http://b/y"},
        {"http://a/x", 308, "https://b/y", "https://b/y"},
        {"https://a/x", 307, "https://a/y", "https://a/y"},
        {"HTTPS://a/x", 308, "HTTP://a/y", std::nullopt},  // never down to plain HTTP
        {"https://a/x", 307, "http://a/y", std::nullopt},
        {"http://a/x", 301, "http://a/y", std::nullopt},  // these turn a POST into a GET
        {"http://a/x", 302, "http://a/y", std::nullopt},
        {"http://a/x", 303, "http://a/y", std::nullopt},
        {"http://a/x", 300, "http://a/y", std::nullopt},
        {"http://a/x", 307, "", std::nullopt},  // no Location
        {"http://a/x", 307, "ftp://a/y", std::nullopt},
        {"http://a/x", 200, "http://a/y", std::nullopt},
    };
    // A want of nullopt means that the redirect is not followed and its answer goes to the caller.
    for (const auto& c : cases)
        EXPECT_EQ(redirectTarget(c.from, c.status, c.location), c.want) << c.from << " " << c.status << " " << c.location;

    // Scheme and host compare without case, and a missing port equals the scheme's default, here
    // 80.
    EXPECT_TRUE(sameOrigin("http://h/x", "HTTP://H:80/y"));
    // User info and path play no part in the origin; 443 is the default port for https.
    EXPECT_TRUE(sameOrigin("https://u:p@h/x", "https://h:443"));
    EXPECT_TRUE(sameOrigin("http://[::1]:8/x", "http://[::1]:8/z"));
    EXPECT_FALSE(sameOrigin("http://h/x", "https://h/x"));
    EXPECT_FALSE(sameOrigin("http://h:1/x", "http://h:2/x"));
    EXPECT_FALSE(sameOrigin("http://h/x", "http://g/x"));
    // Without a scheme there is no origin to compare, so even two identical strings do not match.
    EXPECT_FALSE(sameOrigin("h/x", "h/x"));
    // Hosts fold as ASCII only: the Kelvin sign is another host, which gets no credentials.
    EXPECT_FALSE(sameOrigin("http://k.example/x", "http://\u212A.example/x"));
}

// A redirect that would turn the POST into a GET (or has no target) is the answer itself.
TEST(Redirect, OtherRedirectsAreReturnedAsTheyAre) {
    Server target(testing::statuses({200}, "anything"));
    for (int status : {301, 302, 303, 300, 307}) {
        Server s([&](const httplib::Request&, httplib::Response& res, int) {
            res.status = status;
            // 307 is the one status here that could be followed, so it is sent without a Location.
            // The others get a valid target and must be turned down for their status alone.
            if (status != 307) res.set_header("Location", target.url("/login"));
            res.set_content("moved", "text/plain");
        });
        auto t = NewTransport(once(), nullptr, nullptr);
        Body body;
        auto r = t->Call(Context::Background(), "POST", s.url("/api"), &body);
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->StatusCode, status);
        EXPECT_EQ(r->Body, "moved");
    }
    // Shows that no hop was sent, which the returned status alone would not prove.
    EXPECT_EQ(target.seen().size(), 0u);
}

TEST(Redirect, FollowsTemporaryAndPermanentWithMethodAndBody) {
    Server target(testing::statuses({200}, "done"));
    for (int status : {307, 308}) {
        Server s([&](const httplib::Request&, httplib::Response& res, int) {
            res.status = status;
            res.set_header("Location", target.url("/next"));
        });
        auto t = NewTransport(once(), std::make_shared<Bearer>(), nullptr);
        Body body;
        auto r = t->Call(Context::Background(), "POST", s.url("/api"), &body);
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->StatusCode, 200);
        EXPECT_EQ(r->Body, "done");
        // The first server sees one request with the token, so its absence at the target comes
        // from the hop and not from a missing provider.
        ASSERT_EQ(s.seen().size(), 1u);
        EXPECT_EQ(s.seen()[0].value("Authorization"), "Bearer secret");
    }
    // The target outlives the loop and so has one request from the 307 round and one from the 308
    // round. Its port differs from that of s, which makes it another origin.
    const auto seen = target.seen();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& req : seen) {
        EXPECT_EQ(req.method, "POST");
        EXPECT_EQ(req.body, R"({"k":"v"})");
        EXPECT_EQ(req.value("Content-Type"), "application/json");
        EXPECT_EQ(req.count("Authorization"), 0u) << "the token stays with its own server";
    }
}

TEST(Redirect, AtMostTenHopsWithinOneServerKeepingTheToken) {
    Server s([](const httplib::Request& req, httplib::Response& res, int i) {
        if (req.path == "/end") {
            res.set_content("end", "text/plain");
            return;
        }
        res.status = 307;
        // The request to /api has index 0 and is sent on to /hop0; index 8 leads to /hop8 and
        // index 9 to /end. That makes ten redirects and eleven requests. The relative targets also
        // show that a Location is resolved against the current URL.
        res.set_header("Location", i < 9 ? "/hop" + std::to_string(i) : "/end");
    });
    auto t = NewTransport(once(), std::make_shared<Bearer>(), nullptr);
    Body body;
    auto r = t->Call(Context::Background(), "POST", s.url("/api"), &body);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->Body, "end");  // ten redirects followed
    const auto seen = s.seen();
    ASSERT_EQ(seen.size(), 11u);
    for (const auto& req : seen) EXPECT_EQ(req.value("Authorization"), "Bearer secret") << req.path;

    Server endless([](const httplib::Request&, httplib::Response& res, int i) {
        res.status = 308;
        res.set_header("Location", "/loop" + std::to_string(i));
    });
    // Running into the limit is not an error: the last 308 is returned as an ordinary answer,
    // after the first request and ten hops.
    auto r2 = t->Call(Context::Background(), "POST", endless.url("/api"), &body);
    ASSERT_TRUE(r2) << r2.error().text();
    EXPECT_EQ(r2->StatusCode, 308);  // the eleventh is not followed
    EXPECT_EQ(endless.seen().size(), 11u);
    // The explicit reset is needed because endless is declared after t and would otherwise be
    // destroyed before it.
    t.reset();  // its kept connections first, or the servers wait for them to time out
}

// An error answer's body is only shown: its start is kept, the rest counted. A success
// answer (a stream of records) is kept whole.
TEST(ErrorBody, KeptUpToABound) {
    // 16 MiB plus 12345 bytes, so the part beyond the bound has a size that is easy to recognise
    // in CutBytes.
    const std::size_t size = (std::size_t{16} << 20) + 12345;
    const std::string big(size, 'x');
    // The statuses lie on both sides of 300, where the bound begins to apply. The 302 carries no
    // Location and is therefore an answer like the others.
    for (int status : {200, 302, 400, 409}) {
        Server s([&](const httplib::Request&, httplib::Response& res, int) {
            res.status = status;
            res.set_content(big, "text/plain");
        });
        auto t = NewTransport(once(), nullptr, nullptr);
        auto r = t->Call(Context::Background(), "POST", s.url("/api"), nullptr);
        ASSERT_TRUE(r) << r.error().text();
        if (status == 200) {
            EXPECT_EQ(r->Body.size(), size);
            EXPECT_EQ(r->CutBytes, 0u);
        } else {
            EXPECT_EQ(r->Body.size(), std::size_t{16} << 20) << status;
            EXPECT_EQ(r->CutBytes, 12345u) << status;
            EXPECT_TRUE(ShownBody(*r).ends_with("xxx... [12345 more bytes cut]"));
        }
        t.reset();
    }
    // With nothing cut, no note is added.
    EXPECT_EQ(ShownBody(Response{400, "abc", 0}), "abc");
}

}  // namespace
}  // namespace orvane::http
