/*
 * Turns text and single code points into literals that print plainly. A text is decoded one code
 * point at a time and passes through the same escaping as a lone code point, with just the quote
 * character differing; bytes that do not decode are written from the raw input instead. The
 * backquoted form does no escaping, so the whole word is scanned first and the double-quoted form
 * is the fallback.
 */
#include "internal/cmdline/quote.hpp"

#include "internal/support/utf8.hpp"

namespace orvane::cmdline {
namespace {

using support::appendRune;
using support::decodeRune;
constexpr std::uint32_t kInvalid = support::kInvalidRune;

// Controls, format characters, separators other than the blank, private use and
// non-characters do not print; everything else is taken as printable.
bool printable(std::uint32_t r) {
    if (r < 0x20 || (r >= 0x7F && r <= 0xA0) || r == 0xAD) return false;
    if (r == 0x1680 || (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F)) return false;
    if ((r >= 0x205F && r <= 0x206F) || r == 0x3000 || r == 0xFEFF) return false;
    // The mask drops the plane bits, so the last two code points of each plane match: 0x1FFFF &
    // 0xFFFE is 0xFFFE.
    if ((r >= 0xFFF9 && r <= 0xFFFB) || (r & 0xFFFE) == 0xFFFE) return false;
    if ((r >= 0xE000 && r <= 0xF8FF) || r >= 0xF0000) return false;
    return true;
}

void hex(std::string& out, std::uint32_t v, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (int k = digits - 1; k >= 0; --k) out += kHex[(v >> (4 * k)) & 0xF];
}

void escapeRune(std::string& out, std::uint32_t r, char q) {
    // Tested before printable(), which accepts the quote and the backslash and would let them
    // through bare.
    if (r == static_cast<unsigned char>(q) || r == '\\') {
        out += '\\';
        out += static_cast<char>(r);
        return;
    }
    if (printable(r)) {
        appendRune(out, r);
        return;
    }
    switch (r) {
        case '\a': out += "\\a"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\v': out += "\\v"; return;
        default: break;
    }
    if (r < 0x20 || r == 0x7F) {
        out += "\\x";
        hex(out, r, 2);
    } else if (r < 0x10000) {
        out += "\\u";
        hex(out, r, 4);
    } else {
        out += "\\U";
        hex(out, r, 8);
    }
}

bool canBackquote(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t w = 0;
        std::uint32_t r = decodeRune(s, i, w);
        i += w;
        if (r == kInvalid || r == 0xFEFF) return false;
        if ((r < 0x20 && r != '\t') || r == '`' || r == 0x7F) return false;
    }
    return true;
}

}  // namespace

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        size_t w = 0;
        std::uint32_t r = decodeRune(s, i, w);
        if (r == kInvalid) {
            out += "\\x";
            hex(out, static_cast<unsigned char>(s[i]), 2);
        } else {
            escapeRune(out, r, '"');
        }
        i += w;
    }
    out += '"';
    return out;
}

std::string quoteRune(std::uint32_t r) {
    std::string out = "'";
    // Surrogates and values past the last code point have no UTF-8 form; U+FFFD counts as
    // printable, so it is written as itself.
    if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
    escapeRune(out, r, '\'');
    out += '\'';
    return out;
}

std::string quoteBackquoted(std::string_view s) {
    if (!canBackquote(s)) return quote(s);
    std::string out = "`";
    out += s;
    out += '`';
    return out;
}

std::string quoteList(const std::vector<std::string>& words) {
    std::string out = "[";
    for (size_t i = 0; i < words.size(); ++i) {
        if (i) out += ' ';
        out += quoteBackquoted(words[i]);
    }
    out += ']';
    return out;
}

}  // namespace orvane::cmdline
