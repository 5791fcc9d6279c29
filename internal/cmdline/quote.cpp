#include "internal/cmdline/quote.hpp"

namespace orvane::cmdline {
namespace {

constexpr std::uint32_t kInvalid = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at s[i]; kInvalid (width 1) for a byte that starts none.
std::uint32_t decode(std::string_view s, size_t i, size_t& width) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    width = 1;
    if (c < 0x80) return c;
    size_t n = 0;
    std::uint32_t r = 0, min = 0;
    if ((c & 0xE0) == 0xC0) { n = 2; r = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { n = 3; r = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { n = 4; r = c & 0x07; min = 0x10000; }
    else return kInvalid;
    if (i + n > s.size()) return kInvalid;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return kInvalid;
        r = (r << 6) | (b(i + k) & 0x3F);
    }
    if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return kInvalid;
    width = n;
    return r;
}

void encode(std::string& out, std::uint32_t r) {
    if (r < 0x80) {
        out += static_cast<char>(r);
    } else if (r < 0x800) {
        out += static_cast<char>(0xC0 | (r >> 6));
        out += static_cast<char>(0x80 | (r & 0x3F));
    } else if (r < 0x10000) {
        out += static_cast<char>(0xE0 | (r >> 12));
        out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (r & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (r >> 18));
        out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (r & 0x3F));
    }
}

// Controls, format characters, separators other than the blank, private use and
// non-characters do not print; everything else is taken as printable.
bool printable(std::uint32_t r) {
    if (r < 0x20 || (r >= 0x7F && r <= 0xA0) || r == 0xAD) return false;
    if (r == 0x1680 || (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F)) return false;
    if ((r >= 0x205F && r <= 0x206F) || r == 0x3000 || r == 0xFEFF) return false;
    if ((r >= 0xFFF9 && r <= 0xFFFB) || (r & 0xFFFE) == 0xFFFE) return false;
    if ((r >= 0xE000 && r <= 0xF8FF) || r >= 0xF0000) return false;
    return true;
}

void hex(std::string& out, std::uint32_t v, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (int k = digits - 1; k >= 0; --k) out += kHex[(v >> (4 * k)) & 0xF];
}

void escapeRune(std::string& out, std::uint32_t r, char q) {
    if (r == static_cast<unsigned char>(q) || r == '\\') {
        out += '\\';
        out += static_cast<char>(r);
        return;
    }
    if (printable(r)) {
        encode(out, r);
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
        std::uint32_t r = decode(s, i, w);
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
        std::uint32_t r = decode(s, i, w);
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
