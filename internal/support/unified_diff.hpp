#pragma once
// Two texts compared line by line, in the form of diff -u.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::support {

// "--- fromName", "+++ toName" and the hunks with `context` unchanged lines around each
// change, every line ending with a line feed; a last line without one is followed by
// "\ No newline at end of file". Empty when the texts are equal. None when the texts differ
// in more than maxEdits lines, which would cost more to find than a diff is worth.
std::optional<std::string> unifiedDiff(std::string_view from, std::string_view to, std::string_view fromName,
                                       std::string_view toName, std::size_t context = 3,
                                       std::size_t maxEdits = 4000);

}  // namespace orvane::support
