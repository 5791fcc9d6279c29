/*
 * Listens on a loopback port chosen by the kernel and reads one request line per accepted
 * connection without ever replying. Connections queue from construction on, so a client may
 * connect before firstLine() is called.
 */
#include "tests/support/silent_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace orvane::testing {

namespace {
// Applies to each poll separately, to the wait for a connection and then to every read.
constexpr int kWaitMs = 10000;
constexpr size_t kMaxLine = 4096;
}  // namespace

SilentProxy::SilentProxy() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // The destructor does not run when the constructor throws, so the socket is closed here.
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(addr.sin_port);
}

SilentProxy::~SilentProxy() {
    for (int c : clients_) ::close(c);
    ::close(fd_);
}

std::string SilentProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string SilentProxy::firstLine() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, kWaitMs) != 1) return "";
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return "";
    clients_.push_back(c);
    std::string got;
    char buf[512];
    while (got.find("\r\n") == std::string::npos && got.size() < kMaxLine) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, kWaitMs) != 1) break;
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    // Without a line end, find gives npos and the partial text is returned whole.
    return got.substr(0, got.find("\r\n"));
}

}  // namespace orvane::testing
