/*
 * Makes one pass over the bytes; the two non-ASCII letters are compared as whole UTF-8 sequences.
 */
#include "internal/core/apply/lower_text.hpp"

namespace orvane::apply {

std::string lowerText(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if (s.substr(i, 2) == "\xC4\xB0") {
            out += 'i';
            // Skips the second byte; the loop's own increment passes the first.
            i += 1;
        } else if (s.substr(i, 3) == "\xE2\x84\xAA") {
            out += 'k';
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace orvane::apply
