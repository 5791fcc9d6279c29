#pragma once
// What is hidden wherever a text is shown: the password of a URL's user part, and the
// secrets that the client holds (a login password, a bearer token), which a server may
// echo in an answer.

#include <string>
#include <string_view>

namespace orvane::http {

// What stands in for a hidden text.
inline constexpr std::string_view kMask = "xxxxx";

// Remembers a secret for the life of the process, so that redact hides it. Secrets shorter
// than 4 bytes are not remembered: hiding them would garble ordinary words. Safe from
// several threads.
void rememberSecret(std::string_view secret);

// text with each remembered secret shown as kMask: as it is, and JSON-escaped once or twice
// (with the escapes of the JSON text form, or with only those that every JSON writer makes).
std::string redact(std::string_view text);

namespace curl {

// The URL with the password of its user part shown as "xxxxx", and with any remembered
// secret hidden as redact hides it.
std::string redactURL(std::string_view url);

}  // namespace curl

}  // namespace orvane::http
