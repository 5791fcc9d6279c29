#include "internal/settings/toml_guard.hpp"

#include <vector>

#include <fmt/format.h>

#include "internal/support/utf8.hpp"

namespace orvane::settings {
namespace {

bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

class Converter {
public:
    Converter(std::string_view text, std::size_t limit) : text_(text), limit_(limit) { out_.reserve(text.size()); }

    std::optional<std::string> run() {
        while (i_ < text_.size()) {
            const char c = text_[i_];
            bool ok = true;
            switch (c) {
                case '#': ok = comment(); break;
                case '"': ok = quoted(text_.substr(i_, 3) == "\"\"\"" ? 3 : 1, true); break;
                case '\'': ok = quoted(text_.substr(i_, 3) == "'''" ? 3 : 1, false); break;
                default: ok = structure(c); break;
            }
            if (!ok) return std::nullopt;
        }
        return std::move(out_);
    }

private:
    // Outside strings and comments: ASCII only; dots and brackets count towards the nesting.
    bool structure(char c) {
        if (!isAscii(c)) return false;
        switch (c) {
            case '.':
                ++dots_.back();
                ++total_;
                break;
            case '[':
            case '{': dots_.push_back(0); break;
            case ']':
            case '}':
                if (dots_.size() > 1) {
                    total_ -= dots_.back();
                    dots_.pop_back();
                }
                break;
            case ',': reset(); break;
            case '\n':
                if (dots_.size() == 1) reset();
                break;
            default: break;
        }
        out_ += c;
        ++i_;
        return dots_.size() - 1 + total_ <= limit_;
    }

    void reset() {
        total_ -= dots_.back();
        dots_.back() = 0;
    }

    bool comment() {
        while (i_ < text_.size() && text_[i_] != '\n') {
            std::size_t width = 1;
            if (support::decodeRune(text_, i_, width) == support::kInvalidRune) return false;
            if (width == 1) out_ += text_[i_];
            else out_ += ' ';
            i_ += width;
        }
        return true;
    }

    // A string with quotes of length q (1 or 3). In a basic one (escapes true) non-ASCII
    // characters become escapes and escapes are copied whole; a literal one has no escapes, so
    // it must be ASCII already. A single-line string ends at its line end, where the TOML reader
    // fails anyway.
    bool quoted(std::size_t q, bool escapes) {
        const std::string_view quotes = text_.substr(i_, q);
        out_ += quotes;
        i_ += q;
        while (i_ < text_.size()) {
            if (text_.substr(i_, q) == quotes) {
                out_ += quotes;
                i_ += q;
                // One or two more quotes belong to a multi-line string's content.
                for (int k = 0; q == 3 && k < 2 && i_ < text_.size() && text_[i_] == quotes.front(); ++k)
                    out_ += text_[i_++];
                return true;
            }
            const char c = text_[i_];
            if (q == 1 && c == '\n') return true;
            if (!escapes) {
                if (!isAscii(c)) return false;
                out_ += c;
                ++i_;
                continue;
            }
            if (c == '\\' && i_ + 1 < text_.size()) {
                if (!isAscii(text_[i_ + 1])) return false;  // no such escape
                out_ += text_.substr(i_, 2);
                i_ += 2;
                continue;
            }
            if (!character()) return false;
        }
        return true;
    }

    // One character of a basic string, non-ASCII ones as escapes.
    bool character() {
        std::size_t width = 1;
        const std::uint32_t r = support::decodeRune(text_, i_, width);
        if (r == support::kInvalidRune) return false;
        if (r < 0x80) out_ += static_cast<char>(r);
        else if (r < 0x10000) out_ += fmt::format("\\u{:04X}", r);
        else out_ += fmt::format("\\U{:08X}", r);
        i_ += width;
        return true;
    }

    std::string_view text_;
    std::size_t limit_;
    std::size_t i_ = 0;
    std::string out_;
    // Per open bracket, the dots seen since its last ','; the top level has its own entry,
    // reset by line ends. The nesting so far is the number of brackets plus all these dots.
    std::vector<std::size_t> dots_{0};
    std::size_t total_ = 0;
};

}  // namespace

std::optional<std::string> tomlInAscii(std::string_view text, std::size_t limit) {
    return Converter(text, limit).run();
}

}  // namespace orvane::settings
