#include "internal/adapters/driving/cli/toml_depth.hpp"

#include <vector>

namespace orvane::cli {

bool tomlNestingWithin(std::string_view text, std::size_t limit) {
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
                while (j < n && text.substr(j, 3) != triple) j += (c == '"' && text[j] == '\\') ? 2 : 1;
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
        default: break;
        }
        if (dots.size() - 1 + total > limit) return false;
    }
    return true;
}

}  // namespace orvane::cli
