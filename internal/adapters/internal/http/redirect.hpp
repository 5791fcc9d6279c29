#pragma once
// Which redirects an API call follows: only those that keep the method and the body
// (307, 308), within a number of hops, never from HTTPS down to plain HTTP.

#include <optional>
#include <string>
#include <string_view>

namespace orvane::http {

inline constexpr int kMaxRedirects = 10;

// The URL to send the request to next, for an answer with status and resolved Location
// to a request sent to from; none when the answer is to be returned as it is.
std::optional<std::string> redirectTarget(std::string_view from, long status, std::string_view location);

// Whether two URLs share scheme, host and port (credentials are only sent along within one).
bool sameOrigin(std::string_view a, std::string_view b);

}  // namespace orvane::http
