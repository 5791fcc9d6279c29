#include "internal/adapters/internal/http/loopback.hpp"

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "internal/adapters/internal/http/same_name.hpp"

namespace orvane::http::curl {
namespace {

std::string_view authority(std::string_view url) {
    auto s = url.find("://");
    if (s == std::string_view::npos) return {};
    url.remove_prefix(s + 3);
    return url.substr(0, url.find_first_of("/?#"));
}

}  // namespace

bool isLoopbackHost(std::string_view url) {
    std::string_view auth = authority(url);
    if (auto at = auth.rfind('@'); at != std::string_view::npos) auth.remove_prefix(at + 1);
    std::string host;
    if (!auth.empty() && auth.front() == '[') {
        auto close = auth.find(']');
        if (close == std::string_view::npos) return false;
        host = std::string(auth.substr(1, close - 1));
    } else {
        host = std::string(auth.substr(0, auth.find(':')));
    }
    if (sameName(host, "localhost")) return true;
    unsigned char buf[16];
    if (inet_pton(AF_INET, host.c_str(), buf) == 1) return buf[0] == 127;
    if (inet_pton(AF_INET6, host.c_str(), buf) == 1) {
        static const unsigned char loop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return std::memcmp(buf, loop6, 16) == 0;
    }
    return false;
}

}  // namespace orvane::http::curl
