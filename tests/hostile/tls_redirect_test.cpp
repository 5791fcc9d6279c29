// An HTTPS platform that redirects: followed within HTTPS, never down to plain HTTP.

#include <gtest/gtest.h>

#include "tests/hostile/hostile.hpp"
#include "tests/tls/pki.hpp"

namespace orvane::hostile {
namespace {

struct TlsServer : BasicServer<httplib::SSLServer> {
    TlsServer(const tls_e2e::Leaf& leaf, Handler h) : BasicServer(std::move(h), leaf.cert.c_str(), leaf.key.c_str()) {}
};

// The platform answers with 307 to two kinds of place: the first run's target is on the plain
// server, the second's is back on the platform itself.
TEST(Redirects, NeverFromHttpsDownToHttp) {
    const tls_e2e::Pki* pki = tls_e2e::testPki();
    if (pki == nullptr) GTEST_SKIP() << "openssl is not installed";
    Server plain([](const httplib::Request&, httplib::Response& res) { res.set_content("taken", "text/plain"); });
    // The handler captures this by reference and reads it per request, so it has to be filled
    // before the first orvane run.
    std::string self;  // the platform's own URL, once it listens
    TlsServer platform(pki->good, [&](const httplib::Request& req, httplib::Response& res) {
        // Returning early leaves the default 200 with an empty body; without it a redirected call
        // would be redirected again without end.
        if (req.path.starts_with("/moved")) return;
        res.status = 307;
        // /plain/x goes to the plain server as /plain/x; /api/v1/auth/ctrl/CreateApp goes to
        // /moved/api/v1/auth/ctrl/CreateApp on the platform.
        res.set_header("Location", req.path.starts_with("/plain") ? plain.url(req.path) : self + "/moved" + req.path);
    });
    self = platform.url();
    const std::vector<std::string> create = {"app", "create", "-o", "acme", "-n", "shop", "-v", "1", "-r", "EU",
                                             "--deployment", "docker", "--image-path", "img"};
    const Env trust = {{"SSL_CERT_FILE", pki->caCert}};

    Env env = trust;
    env["ORVANE_BASE_URL"] = platform.url("/plain");
    auto r = orvane(create, env);
    // The 307 itself becomes the reported error, since the redirect isn't followed.
    EXPECT_EQ(r.out, "Error creating app: operation CreateApp failed: resource app acme/shop version 1 in region EU: "
                     "failed to create application: API error: {\"status_code\":307,\"messages\":[\"CreateApp failed "
                     "with status 307\",\"\"]}\n");
    EXPECT_EQ(r.status, 1);
    // No request at all may arrive, so neither headers nor body went out in clear text.
    EXPECT_EQ(plain.paths(), std::vector<std::string>{});

    env["ORVANE_BASE_URL"] = platform.url();
    r = orvane(create, env);
    EXPECT_EQ(r.out, "Application created successfully\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(platform.paths().back(), "/moved/api/v1/auth/ctrl/CreateApp");
}

}  // namespace
}  // namespace orvane::hostile
