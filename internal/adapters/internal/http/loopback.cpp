#include "internal/adapters/internal/http/loopback.hpp"

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "internal/adapters/internal/http/same_name.hpp"
#include "internal/adapters/internal/http/url_authority.hpp"

namespace orvane::http::curl {

bool isLoopbackHost(std::string_view url) {
    const std::string_view auth = urlAuthority(url);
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
