#include "internal/adapters/internal/http/redirect.hpp"

#include "internal/adapters/internal/http/url_authority.hpp"
#include "internal/support/lower_case.hpp"

namespace orvane::http {
namespace {

using support::lowerAscii;

std::string scheme(std::string_view url) {
    const auto colon = url.find("://");
    return colon == std::string_view::npos ? std::string() : lowerAscii(url.substr(0, colon));
}

// Scheme, host and port, with the default port made explicit and the user part dropped.
std::string origin(std::string_view url) {
    const std::string s = scheme(url);
    if (s.empty()) return {};
    std::string host = lowerAscii(urlAuthority(url));
    const auto close = host.rfind(']');
    const auto colon = host.rfind(':');
    if (colon == std::string::npos || (close != std::string::npos && colon < close))
        host += s == "https" ? ":443" : ":80";
    return s + "://" + host;
}

}  // namespace

std::optional<std::string> redirectTarget(std::string_view from, long status, std::string_view location) {
    if (status != 307 && status != 308) return std::nullopt;
    const std::string to = scheme(location);
    if (to != "http" && to != "https") return std::nullopt;
    if (scheme(from) == "https" && to == "http") return std::nullopt;
    return std::string(location);
}

bool sameOrigin(std::string_view a, std::string_view b) {
    const std::string oa = origin(a);
    return !oa.empty() && oa == origin(b);
}

}  // namespace orvane::http
