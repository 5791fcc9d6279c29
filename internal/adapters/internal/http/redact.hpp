#pragma once
// The password of a URL's user part, hidden wherever a URL is shown.

#include <string>
#include <string_view>

namespace orvane::http::curl {

// The URL with the password of its user part shown as "xxxxx".
std::string redactURL(std::string_view url);

}  // namespace orvane::http::curl
