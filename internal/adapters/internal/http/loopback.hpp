#pragma once
// Which URLs name this machine.

#include <string_view>

namespace orvane::http::curl {

// Whether the URL's host is localhost or a loopback address (127.0.0.0/8, ::1).
// Loopback addresses are never sent through a proxy.
bool isLoopbackHost(std::string_view url);

}  // namespace orvane::http::curl
