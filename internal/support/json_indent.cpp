/*
 * Lays out compact JSON in one pass without parsing it: brackets change the depth, and brackets
 * and commas break lines. The input is taken as valid and compact; blanks outside strings would be
 * copied through.
 */
#include "internal/support/json_indent.hpp"

namespace orvane::support {

std::string indentJson(std::string_view compact) {
    std::string out;
    out.reserve(compact.size() + compact.size() / 2);
    std::size_t depth = 0;
    auto newline = [&] {
        out += '\n';
        out.append(2 * depth, ' ');
    };
    bool inString = false, escaped = false;
    for (std::size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        if (inString) {
            out += c;
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                out += c;
                break;
            case '{':
            case '[':
                out += c;
                // An empty container is taken whole, leaving depth and line as they were.
                if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
                    out += compact[++i];
                } else {
                    ++depth;
                    newline();
                }
                break;
            case '}':
            case ']':
                // Keeps the unsigned depth from wrapping round on a stray closing bracket.
                if (depth > 0) --depth;
                newline();
                out += c;
                break;
            case ',':
                out += c;
                newline();
                break;
            case ':':
                out += ": ";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace orvane::support
