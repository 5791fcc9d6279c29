#pragma once
// What a request must be to be sent at all.

#include <string_view>

#include "internal/support/error.hpp"

namespace orvane::http::curl {

// The checks made when a request is built, before anything is sent: the method is a
// token, the URL has no control characters and no broken %-escapes.
support::Status checkRequest(std::string_view method, std::string_view url);

// The checks made on each header line: the name is a token, the value holds no CR, LF or NUL.
support::Status checkHeader(std::string_view name, std::string_view value);

}  // namespace orvane::http::curl
