#include "internal/adapters/driving/cli/toml_guard.hpp"

#include <vector>

namespace orvane::cli {

namespace {

bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// After a line-ending backslash in a multi-line basic string the library skips white space
// and line ends; the first other character must be ASCII. i is at the backslash; false when
// the text fails.
bool trimmedContinuationIsAscii(std::string_view text, std::size_t i) {
    std::size_t j = i + 1;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    if (j >= text.size() || (text[j] != '\n' && text[j] != '\r')) return true;  // an escape, not a line end
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r')) ++j;
    return j >= text.size() || isAscii(text[j]);
}

}  // namespace

bool tomlSafeToParse(std::string_view text, std::size_t limit) {
    // Per open bracket, the dots seen since its last ','; the top level has its own entry,
    // reset by line ends. The nesting so far is the number of brackets plus all these dots.
    std::vector<std::size_t> dots{0};
    std::size_t total = 0;
    auto reset = [&] {
        total -= dots.back();
        dots.back() = 0;
    };
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        switch (c) {
        case '#':
            while (i < n && text[i] != '\n') ++i;
            if (dots.size() == 1) reset();
            break;
        case '"':
        case '\'': {
            const std::string_view triple = c == '"' ? "\"\"\"" : "'''";
            if (text.substr(i, 3) == triple) {
                std::size_t j = i + 3;
                while (j < n && text.substr(j, 3) != triple) {
                    if (c == '"' && text[j] == '\\') {
                        if (!trimmedContinuationIsAscii(text, j)) return false;
                        j += 2;
                    } else {
                        ++j;
                    }
                }
                if (j >= n) return true;  // unclosed: the TOML reader refuses it
                i = j + 2;
                while (i + 1 < n && text[i + 1] == c) ++i;  // one or two more quotes belong to the content
                break;
            }
            std::size_t j = i + 1;
            while (j < n && text[j] != c && text[j] != '\n') j += (c == '"' && text[j] == '\\') ? 2 : 1;
            // An unclosed string ends at the line end, where the TOML reader fails anyway.
            i = j < n && text[j] == '\n' ? j - 1 : j;
            break;
        }
        case '.':
            ++dots.back();
            ++total;
            break;
        case '[':
        case '{':
            dots.push_back(0);
            break;
        case ']':
        case '}':
            if (dots.size() > 1) {
                total -= dots.back();
                dots.pop_back();
            }
            break;
        case ',': reset(); break;
        case '\n':
            if (dots.size() == 1) reset();
            break;
        default:
            if (!isAscii(c)) return false;
            break;
        }
        if (dots.size() - 1 + total > limit) return false;
    }
    return true;
}

}  // namespace orvane::cli
