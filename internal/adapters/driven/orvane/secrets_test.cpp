// A server may echo what it was sent: the password and the token never come back out in
// an error, a log line or a diagnostic line. Each test uses secrets of its own, since the
// client remembers them for the whole process.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/adapters/driven/orvane/auth.hpp"
#include "internal/adapters/driven/orvane/client.hpp"
#include "internal/adapters/internal/http/test_server.hpp"
#include "internal/support/json_writer.hpp"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Server;

const support::Context ctx = support::Context::Background();

RetryOptions quick() { return RetryOptions{1, 1ms, 1ms, 1.0, {503}}; }

std::string jsonString(std::string_view s) {
    std::string out;
    support::appendJsonString(out, s);
    return out;
}

// The ways a server echoes a login body: quoted inside a JSON message (the request's escapes
// escaped again), and the password alone, raw and as a JSON string.
TEST(EchoedSecrets, TheLoginPasswordInAFailedLogin) {
    struct Case {
        const char* name;
        std::string password;
        std::function<std::string(const httplib::Request&)> answer;
        std::string want;  // the error text, where it is fixed
    };
    const std::vector<Case> cases = {
        {"the request quoted", "PW-SECRET-123",
         [](const httplib::Request& req) { return R"({"message":"bad request body )" + jsonString(req.body).substr(1) + "}"; },
         R"(failed to get token: login failed with status 400: {"message":"bad request body {\"password\":\"xxxxx\",\"username\":\"demo\"}"})"},
        {"escapes in the password, quoted", R"(PW"<&\SECRET)",
         [](const httplib::Request& req) { return R"({"message":"bad request body )" + jsonString(req.body).substr(1) + "}"; },
         R"(failed to get token: login failed with status 400: {"message":"bad request body {\"password\":\"xxxxx\",\"username\":\"demo\"}"})"},
        {"escapes in the password, raw and as JSON", "PW\"<&\\\nSECRET",
         [](const httplib::Request&) { return "raw PW\"<&\\\nSECRET, plain \"PW\\\"<&\\\\\\nSECRET\""; },
         "failed to get token: login failed with status 400: raw xxxxx, plain \"xxxxx\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server s([&](const httplib::Request& req, httplib::Response& res, int) {
            res.status = 400;
            res.set_content(c.answer(req), "application/json");
        });
        auto provider = NewUsernamePasswordProvider(s.url(""), "demo", c.password);
        http::Request req;
        auto st = provider->Attach(ctx, req);
        ASSERT_FALSE(st);
        EXPECT_THAT(st.error().text(), Not(HasSubstr("SECRET")));
        EXPECT_EQ(st.error().text(), c.want);
    }
}

TEST(EchoedSecrets, TheTokenInErrorAnswersAndMessages) {
    Server s([](const httplib::Request& req, httplib::Response& res, int) {
        if (req.path.ends_with("ShowAppInst")) {  // a message entry of a streamed answer
            res.set_content(R"({"data":{"message":"token )" + req.get_header_value("Authorization") + R"( expired"}})",
                            "application/json");
            return;
        }
        res.status = 403;
        res.set_content("header was Authorization: " + req.get_header_value("Authorization"), "text/plain");
    });
    auto c = NewClient(s.url(""), WithRetryOptions(quick()),
                       WithAuthProvider(std::make_shared<StaticTokenProvider>("TK-SECRET-456")));
    auto app = c->ShowApp(ctx, "EU", {"acme", "shop", "1"});
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error().text(),
              R"(API error: {"status_code":403,"messages":["ShowApp failed with status 403","header was Authorization: Bearer xxxxx"]})");
    auto inst = c->ShowAppInstance(ctx, "EU", {"acme", "i", {"op", "c"}});
    ASSERT_FALSE(inst);
    EXPECT_THAT(inst.error().text(), HasSubstr(R"("messages":["token Bearer xxxxx expired"])"));
    EXPECT_EQ(s.seen().at(0).value("Authorization"), "Bearer TK-SECRET-456") << "the server still gets the token";

    // A token of fewer than 4 bytes is not hidden: that would garble ordinary words.
    auto shortToken = NewClient(s.url(""), WithRetryOptions(quick()), WithAuthProvider(std::make_shared<StaticTokenProvider>("t1k")));
    auto shown = shortToken->ShowApp(ctx, "EU", {"acme", "shop", "1"});
    ASSERT_FALSE(shown);
    EXPECT_THAT(shown.error().text(), HasSubstr("Bearer t1k"));
}

// The token that a login obtained is a secret too; and what the transport writes (its log
// lines and its own diagnostic lines) hides every secret, here a base URL that carries one.
TEST(EchoedSecrets, TheLoginsTokenAndTheTransportsLines) {
    Server s([](const httplib::Request& req, httplib::Response& res, int i) {
        if (req.path.ends_with("/api/v1/login")) {
            res.set_content(R"({"token":"TK-LOGIN-789"})", "application/json");
            return;
        }
        res.status = i == 1 ? 503 : 400;
        res.set_content("you sent " + req.get_header_value("Authorization"), "text/plain");
    });
    auto log = std::make_shared<testing::Recorder>();
    auto c = NewClientWithCredentials(s.url("/gw/PW-GATEWAY-1"), "demo", "PW-GATEWAY-1", WithRetryOptions(quick()),
                                      WithLogger(log));
    testing::StderrCapture err;
    auto r = c->ShowApps(ctx, "EU", {"acme", "", ""});
    std::string all = err.finish();
    ASSERT_FALSE(r);
    all += r.error().text() + "\n";
    for (const auto& l : log->lines()) all += l + "\n";
    EXPECT_THAT(all, Not(HasSubstr("TK-LOGIN")));
    EXPECT_THAT(all, Not(HasSubstr("PW-GATEWAY")));
    EXPECT_THAT(all, HasSubstr("[DEBUG] POST " + s.url("/gw/xxxxx/api/v1/auth/ctrl/ShowApp") + " (status: 503): retrying in"));
    EXPECT_THAT(all, HasSubstr("HTTP POST " + s.url("/gw/xxxxx/api/v1/auth/ctrl/ShowApp") + " -> 400"));
    EXPECT_THAT(r.error().text(), HasSubstr("you sent Bearer xxxxx"));
}

}  // namespace
}  // namespace orvane::platform
