/*
 * Decodes KEY=VALUE text line by line into the flat settings map. Each line is cut off the front
 * of the text, trimmed, split at its first "=", checked and handed to a Collector, which bounds
 * the total size. The first bad line ends the decoding with an error that gives its number; pairs
 * from earlier lines are in out by then.
 */
#include <cctype>

#include "internal/settings/decoded.hpp"
#include "internal/support/lower_case.hpp"

namespace orvane::settings {
namespace {

// The casts matter: isspace is undefined for negative values, which bytes above 127 become where
// char is signed.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

// KEY=VALUE lines; blank lines and # comments are skipped, "export " is allowed in front;
// values may be single-quoted (as is) or double-quoted (with \n, \t, \", \\ escapes).
support::Status decodeDotenv(std::string_view text, Values& out) {
    Collector collect(out);
    size_t lineNo = 0;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Counted before the skip below, so blank and comment lines keep the reported numbers true
        // to the file.
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        if (line.starts_with("export ")) line = trim(line.substr(7));
        // Only the first "=" splits, so A=b=c gives the value "b=c".
        size_t eq = line.find('=');
        auto bad = [&](std::string what) { return support::fail("settings: line " + std::to_string(lineNo) + ": " + what); };
        if (eq == std::string_view::npos) return bad("no \"=\"");
        std::string_view key = trim(line.substr(0, eq));
        if (key.empty()) return bad("no key");
        for (char c : key)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '-') return bad("bad key");
        std::string_view raw = trim(line.substr(eq + 1));
        std::string value;
        if (!raw.empty() && (raw[0] == '"' || raw[0] == '\'')) {
            char q = raw[0];
            size_t i = 1;
            bool closed = false;
            for (; i < raw.size(); ++i) {
                char c = raw[i];
                if (c == q) {
                    closed = true;
                    break;
                }
                // An escaped quote is consumed here and so cannot close the value. Characters
                // other than n, t and r stand for themselves, and a backslash at the very end is
                // kept as text.
                if (q == '"' && c == '\\' && i + 1 < raw.size()) {
                    char e = raw[++i];
                    value += e == 'n'   ? '\n'
                             : e == 't' ? '\t'
                             : e == 'r' ? '\r'
                                        : e;
                } else {
                    value += c;
                }
            }
            if (!closed) return bad("unterminated quoted value");
            std::string_view after = trim(raw.substr(i + 1));
            if (!after.empty() && after[0] != '#') return bad("text after the quoted value");
        } else {
            size_t hash = raw.find(" #");
            value = std::string(trim(raw.substr(0, hash)));
        }
        // A repeated key replaces the earlier value, but both count towards the size bound.
        if (auto st = collect.put(support::lowerCase(key), std::move(value)); !st) return st;
    }
    return {};
}

}  // namespace orvane::settings
