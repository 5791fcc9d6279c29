// Where orvane apply connects when nothing names an endpoint: the hub, over HTTPS. A loopback
// proxy sees the CONNECT, so nothing leaves the machine.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/apply/harness.hpp"

namespace orvane::e2e {
namespace {

// Takes one connection, records its first request line and answers nothing.
class SilentProxy {
public:
    SilentProxy() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(addr.sin_port);
    }
    ~SilentProxy() {
        if (client_ >= 0) ::close(client_);
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string firstLine() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1) return "";
        client_ = ::accept(fd_, nullptr, nullptr);
        std::string got;
        char buf[512];
        while (client_ >= 0 && got.find("\r\n") == std::string::npos && got.size() < 4096) {
            pollfd q{client_, POLLIN, 0};
            if (::poll(&q, 1, 10000) != 1) break;
            ssize_t n = ::read(client_, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got.substr(0, got.find("\r\n"));
    }

private:
    int fd_ = -1;
    int port_ = 0;
    int client_ = -1;
};

using ApplyEndpoint = ApplyTest;

TEST_F(ApplyEndpoint, TheHubWhenNothingNamesAnEndpoint) {
    writeDeployment(deploymentOn(sites(1)));
    struct Case {
        const char* name;
        Env env;
        std::vector<std::string> flags;
    } cases[] = {
        {"nothing set", {}, {}},
        {"empty variable", {{"ZUMIRA_BASE_URL", ""}}, {}},
        {"empty flag", {}, {"--base-url="}},
        // The entry's variable and settings file are not apply's.
        {"the entry's variable", {{"ORVANE_BASE_URL", emu->baseURL()}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SilentProxy proxy;
        testing::RunOptions opts;
        opts.clearEnv = true;
        opts.env = c.env;
        opts.env["ZUMIRA_TOKEN"] = kToken;
        opts.env["HOME"] = dir.path;
        opts.env["https_proxy"] = proxy.url();
        opts.cwd = dir.path;
        std::vector<std::string> argv{testing::binDir() + "/orvane", "apply", "-f", "deploy.yaml", "--dry-run"};
        argv.insert(argv.end(), c.flags.begin(), c.flags.end());
        // Stopped once the proxy has seen where it wants to go.
        testing::Background run(argv, opts);
        EXPECT_EQ(proxy.firstLine(), "CONNECT hub.orvane.cloud:443 HTTP/1.1");
    }
    EXPECT_EQ(operations(), Lines{});
}

}  // namespace
}  // namespace orvane::e2e
