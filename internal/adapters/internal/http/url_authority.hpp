#pragma once
// The host and port of a URL as written: what follows "scheme://" up to its path, query or
// fragment, without the user part.

#include <string_view>

namespace orvane::http {

// Empty when the URL has no "://".
constexpr std::string_view urlAuthority(std::string_view url) {
    const auto s = url.find("://");
    if (s == std::string_view::npos) return {};
    url.remove_prefix(s + 3);
    url = url.substr(0, url.find_first_of("/?#"));
    if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
    return url;
}

}  // namespace orvane::http
