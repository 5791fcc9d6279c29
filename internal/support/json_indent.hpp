#pragma once
// JSON text for people and scripts to read: the compact form laid out with indentation.

#include <string>
#include <string_view>

namespace orvane::support {

// compact (as JsonWriter writes it) with each member and element on a line of its own,
// indented two blanks a level, ": " after names; empty objects and arrays stay {} and [].
// Strings pass unchanged. No trailing line feed.
std::string indentJson(std::string_view compact);

}  // namespace orvane::support
