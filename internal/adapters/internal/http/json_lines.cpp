// The reader of streamed answers: a sequence of JSON values, each handed on as raw text.
//
// One pass over the buffer finds where each value ends and checks its syntax at the same
// time. simdjson's own document stream cannot be used for this: it needs separators between
// scalars, and its number parser refuses valid JSON such as integers beyond 64 bits, which a
// value may carry in members that the reader ignores.

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "internal/adapters/internal/http/transport.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::http {
namespace {

// Strings are skipped 16 bytes at a time; the buffer always has padding past its end.
static_assert(simdjson::SIMDJSON_PADDING >= 16);

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string quoteChar(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) return c == '\'' ? "'\\''" : fmt::format("'{}'", c);
    return fmt::format("byte 0x{:02x}", u);
}

class Scanner {
public:
    Scanner(const char* data, std::size_t size, std::size_t from) : begin_(data), p_(data + from), end_(data + size) {}

    // Skips white space; false at the end of the input.
    bool nextValueStart() {
        skipSpace();
        return p_ < end_;
    }
    const char* pos() const { return p_; }

    // Reads one whole value from the current position; on failure returns its message.
    std::optional<std::string> value() {
        stack_.clear();
        for (;;) {
            if (auto e = single()) return e;
            // After a value: close containers or move to the next element.
            for (;;) {
                if (stack_.empty()) return std::nullopt;
                skipSpace();
                if (p_ >= end_) return eof();
                char c = *p_;
                if (stack_.back() == '{') {
                    if (c == '}') {
                        ++p_;
                        stack_.pop_back();
                        continue;
                    }
                    if (c != ',') return invalid("after object key:value pair");
                    ++p_;
                    if (auto e = objectKey()) return e;
                    break;
                }
                if (c == ']') {
                    ++p_;
                    stack_.pop_back();
                    continue;
                }
                if (c != ',') return invalid("after array element");
                ++p_;
                skipSpace();
                break;
            }
        }
    }

private:
    void skipSpace() {
        while (p_ < end_ && isSpace(*p_)) ++p_;
    }

    std::string eof() const { return "unexpected end of JSON input"; }
    std::string invalid(std::string_view where) const {
        return fmt::format("invalid character {} {} (offset {})", quoteChar(*p_), where, p_ - begin_);
    }

    // A scalar, or the opening of a container (pushed, and positioned at its first element).
    // Empty containers are completed here.
    std::optional<std::string> single() {
        for (;;) {
            skipSpace();
            if (p_ >= end_) return eof();
            switch (*p_) {
            case '{':
                ++p_;
                skipSpace();
                if (p_ >= end_) return eof();
                if (*p_ == '}') {
                    ++p_;
                    return std::nullopt;
                }
                stack_.push_back('{');
                if (auto e = objectKey()) return e;
                continue;
            case '[':
                ++p_;
                skipSpace();
                if (p_ >= end_) return eof();
                if (*p_ == ']') {
                    ++p_;
                    return std::nullopt;
                }
                stack_.push_back('[');
                continue;
            case '"':
                return string();
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                if (*p_ == '-' || isDigit(*p_)) return number();
                return invalid("looking for beginning of value");
            }
        }
    }

    // A member name and its colon; leaves the position before the member's value.
    std::optional<std::string> objectKey() {
        skipSpace();
        if (p_ >= end_) return eof();
        if (*p_ != '"') return invalid("looking for beginning of object key string");
        if (auto e = string()) return e;
        skipSpace();
        if (p_ >= end_) return eof();
        if (*p_ != ':') return invalid("after object key");
        ++p_;
        return std::nullopt;
    }

    std::optional<std::string> string() {
        ++p_;  // opening quote
        for (;;) {
            const char* hit = findSpecial(p_);
            if (hit >= end_) {
                p_ = end_;
                return eof();
            }
            p_ = hit;
            char c = *p_;
            if (c == '"') {
                ++p_;
                return std::nullopt;
            }
            if (c != '\\') return invalid("in string literal");
            ++p_;
            if (p_ >= end_) return eof();
            switch (*p_) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                ++p_;
                break;
            case 'u':
                ++p_;
                for (int i = 0; i < 4; ++i, ++p_) {
                    if (p_ >= end_) return eof();
                    if (!isHex(*p_)) return invalid("in \\u hexadecimal character escape");
                }
                break;
            default:
                return invalid("in string escape code");
            }
        }
    }

    // The first quote, backslash or control character at or after p (may lie past the end).
    const char* findSpecial(const char* p) const {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i ctrl = _mm_set1_epi8(0x1f);
        for (; p < end_; p += 16) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                     _mm_cmpeq_epi8(_mm_max_epu8(x, ctrl), ctrl));
            if (int bits = _mm_movemask_epi8(m)) return p + __builtin_ctz(static_cast<unsigned>(bits));
        }
        return end_;
#else
        for (; p < end_; ++p) {
            auto u = static_cast<unsigned char>(*p);
            if (u == '"' || u == '\\' || u < 0x20) return p;
        }
        return end_;
#endif
    }

    std::optional<std::string> literal(std::string_view word) {
        for (char w : word) {
            if (p_ >= end_) return eof();
            if (*p_ != w) return invalid(fmt::format("in literal {} (expecting '{}')", word, w));
            ++p_;
        }
        return std::nullopt;
    }

    std::optional<std::string> digits() {
        if (p_ >= end_) return eof();
        if (!isDigit(*p_)) return invalid("in numeric literal");
        while (p_ < end_ && isDigit(*p_)) ++p_;
        return std::nullopt;
    }

    std::optional<std::string> number() {
        if (*p_ == '-') {
            ++p_;
            if (p_ >= end_) return eof();
        }
        if (*p_ == '0') {
            ++p_;
        } else if (auto e = digits()) {
            return e;
        }
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (auto e = digits()) return e;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (auto e = digits()) return e;
        }
        return std::nullopt;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    std::string stack_;  // open containers, '{' or '['
};

}  // namespace

Status ParseJSONLines(const std::string& body, const std::function<Status(std::string_view raw)>& fn) {
    return ParseJSONLines(body, 0, fn);
}

Status ParseJSONLines(const std::string& body, std::size_t from,
                      const std::function<Status(std::string_view raw)>& fn) {
    std::string_view data = body;
    simdjson::padded_string copy;
    if (body.capacity() - body.size() < simdjson::SIMDJSON_PADDING) {
        copy = simdjson::padded_string(body.data(), body.size());
        data = std::string_view(copy.data(), copy.size());
    }
    Scanner scan(data.data(), data.size(), std::min(from, data.size()));
    while (scan.nextValueStart()) {
        const char* start = scan.pos();
        if (auto e = scan.value()) return support::fail(support::wrap("failed to decode JSON line", Error::make(*e)));
        if (auto st = fn(std::string_view(start, static_cast<std::size_t>(scan.pos() - start))); !st) return st;
    }
    return {};
}

}  // namespace orvane::http
