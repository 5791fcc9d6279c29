// The built orvane against an HTTP/2 server (nghttpd, which answers a POST with the file at its
// path): the login and the call each negotiate h2 and go out as stream 1 of their connection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/commands/harness.hpp"
#include "tests/support/free_port.hpp"
#include "tests/tls/pki.hpp"

namespace orvane::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// nghttpd on a loopback port, serving docroot over TLS and logging every frame to a file.
class Nghttpd {
public:
    Nghttpd(const std::string& tool, const std::string& docroot, const tls_e2e::Leaf& leaf, const std::string& log)
        : log_(log) {
        // Another process can take the port between freeLoopbackPort() closing its socket and
        // nghttpd binding it, so up to three ports are tried. A server that is listening leaves
        // process_ set, which ends the loop.
        for (int attempt = 0; attempt < 3 && !process_; ++attempt) {
            port_ = testing::freeLoopbackPort();
            // The shell serves only to send the output to the log. The words after the command
            // become $0 to $5: tool, document root, port, key, certificate and log, so paths with
            // spaces survive. Because of exec, the pid that Background holds is nghttpd's own.
            // Each attempt empties the log through ">", so an error from the previous one cannot
            // be mistaken for a new one.
            const std::string cmd = "exec \"$0\" -v -a 127.0.0.1 -d \"$1\" \"$2\" \"$3\" \"$4\" >\"$5\" 2>&1";
            process_ = std::make_unique<testing::Background>(std::vector<std::string>{
                "/bin/sh", "-c", cmd, tool, docroot, std::to_string(port_), leaf.key, leaf.cert, log_});
            if (!listening()) process_.reset();  // the port was taken meanwhile, or it failed
        }
        if (!process_) throw std::runtime_error("nghttpd did not start: " + readFile(log_));
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    std::string log() const { return readFile(log_); }

private:
    bool listening() {
        const std::string want = "listen 127.0.0.1:" + std::to_string(port_);
        // 200 looks at the log, 25 ms apart, allow about five seconds for the start.
        for (int i = 0; i < 200; ++i) {
            std::string text = log();
            if (text.find(want) != std::string::npos) return true;
            // "rror" matches both "Error" and "error". Giving up here lets the constructor try
            // another port without waiting out the five seconds.
            if (text.find("Could not") != std::string::npos || text.find("rror") != std::string::npos) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    std::string log_;
    int port_ = 0;
    std::unique_ptr<testing::Background> process_;
};

void put(const std::string& path, const std::string& text) {
    // The files lie in nested directories that mirror the URL paths, and ofstream does not create
    // missing parents.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(Http2, TheLoginAndTheCallGoOverH2) {
    const tls_e2e::Pki* pki = tls_e2e::testPki();
    if (pki == nullptr) GTEST_SKIP() << "openssl is not installed";
    auto tool = tls_e2e::findTool("nghttpd");
    if (!tool) GTEST_SKIP() << "nghttpd is not installed";

    TempDir dir;
    // Both values are distinctive, so finding either in the program's output can only mean that it
    // was printed. The token exists nowhere but in the login reply, so its appearance in the
    // ShowApp call proves that the reply was used.
    const std::string token = "tok-h2-4f1c9a-never-shown";
    const std::string password = "pw-h2-never-shown";
    put(dir.path + "/docs/api/v1/login", R"({"token":")" + token + "\"}");
    put(dir.path + "/docs/api/v1/auth/ctrl/ShowApp",
        R"({"data":{"key":{"organization":"acme","name":"shop","version":"1.0"},"deployment":"kubernetes",)"
        R"("image_path":"registry.local/acme/shop:1.0","defaultFlavor":{"name":""},"required_outbound_connections":[]}})"
        "\n");
    Nghttpd server(*tool, dir.path + "/docs", pki->good, dir.path + "/nghttpd.log");

    auto r = orvane({"app", "show", "-o", "acme", "-n", "shop", "-v", "1.0", "-r", "EU"}, dir.path,
                    {{"ORVANE_BASE_URL", server.url()},
                     {"ORVANE_USERNAME", "ops"},
                     {"ORVANE_PASSWORD", password},
                     {"SSL_CERT_FILE", pki->caCert}});
    EXPECT_EQ(r.out, "Application details:\n&" + kShopRecord + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    for (const std::string* s : {&r.out, &r.err}) {
        EXPECT_THAT(*s, Not(HasSubstr(token)));
        EXPECT_THAT(*s, Not(HasSubstr(password)));
    }

    // Two connections (the login's client and the transport's), each negotiated h2, each
    // carrying its POST on stream 1; the call bears the token from the login.
    const std::string log = server.log();
    std::string::size_type from = 0;
    // Moving one character past the start of each match keeps find from returning the same one
    // again. Both connections write to one log, so the count covers the login and the call
    // together.
    int negotiated = 0;
    while ((from = log.find("The negotiated protocol: h2", from)) != std::string::npos) ++negotiated, ++from;
    EXPECT_EQ(negotiated, 2) << log;
    EXPECT_THAT(log, HasSubstr("recv (stream_id=1) :method: POST"));
    EXPECT_THAT(log, HasSubstr("recv (stream_id=1) :path: /api/v1/login"));
    EXPECT_THAT(log, HasSubstr("recv (stream_id=1) :path: /api/v1/auth/ctrl/ShowApp"));
    // nghttpd prints "sensitive" for a header sent as never indexed, which in HTTP/2 header
    // compression keeps the value out of the compression tables. The expectation therefore covers
    // both the token and the way it was sent.
    EXPECT_THAT(log, HasSubstr("recv (stream_id=1, sensitive) authorization: Bearer " + token));
    EXPECT_THAT(log, HasSubstr("recv (stream_id=1) content-type: application/json"));
}

}  // namespace
}  // namespace orvane::e2e
