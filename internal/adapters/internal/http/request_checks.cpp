/*
 * Refuses malformed requests and header lines before they reach the wire, where a stray line break
 * or NUL could change their meaning. Both public checks share the token rule and return the first
 * failure found as an error, or an empty Status on success.
 */
#include "internal/adapters/internal/http/request_checks.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <fmt/format.h>

namespace orvane::http::curl {

using support::fail;

namespace {

bool isToken(std::string_view s) {
    if (s.empty()) return false;
    for (unsigned char c : s) {
        if (std::isalnum(c)) continue;
        // strchr also finds the terminating NUL of its list, so a zero byte needs its own test.
        if (std::strchr("!#$%&'*+-.^_`|~", c) == nullptr || c == 0) return false;
    }
    return true;
}

// Tabs and bytes above 0x7f pass, and so does an empty value.
bool validHeaderValue(std::string_view v) {
    return std::ranges::none_of(v, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

}  // namespace

support::Status checkRequest(std::string_view method, std::string_view url) {
    if (!isToken(method)) return fail(fmt::format("invalid method \"{}\"", method));
    for (size_t i = 0; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (c < 0x20 || c == 0x7f) return fail("invalid control character in URL");
        if (c == '%' && (i + 2 >= url.size() || !std::isxdigit(static_cast<unsigned char>(url[i + 1])) ||
                         !std::isxdigit(static_cast<unsigned char>(url[i + 2]))))
            return fail("invalid URL escape");
    }
    return {};
}

support::Status checkHeader(std::string_view name, std::string_view value) {
    if (!isToken(name)) return fail(fmt::format("invalid header field name \"{}\"", name));
    // The value is not shown: it may be a credential.
    if (!validHeaderValue(value)) return fail(fmt::format("invalid header field value for \"{}\"", name));
    return {};
}

}  // namespace orvane::http::curl
