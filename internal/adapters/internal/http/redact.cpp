#include "internal/adapters/internal/http/redact.hpp"

#include <cctype>

namespace orvane::http::curl {

// The user part is found for any shape of URL, since it is what is shown that matters, not
// what a URL parser would make of it: with or without a scheme and its slashes ("u:p@host",
// "http:/u:p@host"), and with a password that holds "/", "?" or "#". The authority is the
// text up to the first of those; when it holds an "@", the password runs from its first ":"
// to its last "@". When it holds a ":" but no "@", the password itself must hold one of
// those characters, and it runs to the last "@" of the URL (a "host:port/a@b" then hides
// more than a password, never less).
std::string redactURL(std::string_view url) {
    std::size_t start = 0;
    if (auto colon = url.find(':'); colon != std::string_view::npos && colon > 0) {
        const std::string_view scheme = url.substr(0, colon);
        bool isScheme = std::isalpha(static_cast<unsigned char>(scheme[0])) != 0;
        for (unsigned char c : scheme) isScheme = isScheme && (std::isalnum(c) || c == '+' || c == '-' || c == '.');
        // "host:port" and "user:password@" look like a scheme too; a scheme is followed by "/".
        if (isScheme && colon + 1 < url.size() && url[colon + 1] == '/') start = colon + 1;
    }
    while (start < url.size() && url[start] == '/') ++start;
    const std::string_view rest = url.substr(start);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const auto colon = authority.find(':');
    if (colon == std::string_view::npos) return std::string(url);
    auto at = authority.rfind('@');
    if (at == std::string_view::npos) at = rest.rfind('@');
    if (at == std::string_view::npos || at < colon) return std::string(url);
    std::string out(url.substr(0, start + colon + 1));
    out += "xxxxx";
    out += rest.substr(at);
    return out;
}

}  // namespace orvane::http::curl
