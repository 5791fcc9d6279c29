// An HTTPS platform that redirects: followed within HTTPS, never down to plain HTTP.

#include <gtest/gtest.h>

#include "tests/hostile/hostile.hpp"
#include "tests/tls/pki.hpp"

namespace orvane::hostile {
namespace {

class TlsServer {
public:
    TlsServer(const tls_e2e::Leaf& leaf, Handler h) : svr_(leaf.cert.c_str(), leaf.key.c_str()), handler_(std::move(h)) {
        svr_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mu_);
                paths_.push_back(req.path);
            }
            handler_(req, res);
        });
        port_ = svr_.bind_to_any_port("127.0.0.1");
        thread_ = std::jthread([this] { svr_.listen_after_bind(); });
        for (int i = 0; i < 500 && !svr_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TlsServer() { svr_.stop(); }
    std::string url(const std::string& path = "") const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<std::string> paths() {
        std::lock_guard lock(mu_);
        return paths_;
    }

private:
    httplib::SSLServer svr_;
    Handler handler_;
    int port_ = 0;
    std::jthread thread_;
    std::mutex mu_;
    std::vector<std::string> paths_;
};

TEST(Redirects, NeverFromHttpsDownToHttp) {
    const tls_e2e::Pki* pki = tls_e2e::testPki();
    if (pki == nullptr) GTEST_SKIP() << "openssl is not installed";
    Server plain([](const httplib::Request&, httplib::Response& res) { res.set_content("taken", "text/plain"); });
    std::string self;  // the platform's own URL, once it listens
    TlsServer platform(pki->good, [&](const httplib::Request& req, httplib::Response& res) {
        if (req.path.starts_with("/moved")) return;
        res.status = 307;
        res.set_header("Location", req.path.starts_with("/plain") ? plain.url(req.path) : self + "/moved" + req.path);
    });
    self = platform.url();
    const std::vector<std::string> create = {"app", "create", "-o", "acme", "-n", "shop", "-v", "1", "-r", "EU",
                                             "--deployment", "docker", "--image-path", "img"};
    const Env trust = {{"SSL_CERT_FILE", pki->caCert}};

    Env env = trust;
    env["ORVANE_BASE_URL"] = platform.url("/plain");
    auto r = orvane(create, env);
    EXPECT_EQ(r.out, "Error creating app: operation CreateApp failed: resource app acme/shop version 1 in region EU: "
                     "failed to create application: API error: {\"status_code\":307,\"messages\":[\"CreateApp failed "
                     "with status 307\",\"\"]}\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(plain.paths(), std::vector<std::string>{});

    env["ORVANE_BASE_URL"] = platform.url();
    r = orvane(create, env);
    EXPECT_EQ(r.out, "Application created successfully\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(platform.paths().back(), "/moved/api/v1/auth/ctrl/CreateApp");
}

}  // namespace
}  // namespace orvane::hostile
