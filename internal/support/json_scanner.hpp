#pragma once
// The one scanner of streamed answers: it walks JSON text once, checking its syntax and,
// where the caller asks, decoding what it passes (strings unescaped, numbers as text).
// Both the line reader and the answer decoders walk with it, so a text that fails fails
// with the same message and offset whoever reads it.
//
// No padding is needed past the end: the stream decoders run it over libcurl's own buffers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal/support/utf8.hpp"

namespace orvane::http {

class JsonScanner {
public:
    enum class Kind {
        Object,
        Array,
        String,
        True,
        False,
        Null,
        Number
    };

    // Scans [p, end); offsets in messages count from begin, which stands at byte base of
    // the whole stream.
    JsonScanner(const char* p, const char* end, const char* begin, std::size_t base = 0)
        : begin_(begin), p_(p), end_(end), base_(base) {}

    const char* pos() const { return p_; }
    bool atEnd() const { return p_ >= end_; }

    [[gnu::always_inline]] void skipSpace() {
        while (p_ < end_ && isSpace(*p_)) ++p_;
    }

    // ---- the failure --------------------------------------------------------------------
    bool failed() const { return failed_; }
    // The failure is the end of the input inside a value (more text could mend it).
    bool endOfInput() const { return failed_ && where_.empty(); }
    std::string message() const;

    // ---- values -------------------------------------------------------------------------

    // The kind of the value at the cursor, after white space.
    [[gnu::always_inline]] bool kind(Kind& k) {
        skipSpace();
        if (p_ >= end_) return eof();
        switch (*p_) {
            case '{': k = Kind::Object; return true;
            case '[': k = Kind::Array; return true;
            case '"': k = Kind::String; return true;
            case 't': k = Kind::True; return true;
            case 'f': k = Kind::False; return true;
            case 'n': k = Kind::Null; return true;
            default:
                if (*p_ == '-' || isDigit(*p_)) {
                    k = Kind::Number;
                    return true;
                }
                return invalid("looking for beginning of value");
        }
    }

    // Skips one whole value, checking it; containers are followed on a stack instead of by
    // recursion, so any depth is fine. depth, when given, receives the deepest nesting of
    // a value inside it (0: a scalar or an empty container).
    bool value(std::size_t* depth = nullptr);

    bool literal(std::string_view word) {
        for (char w : word) {
            if (p_ >= end_) return eof();
            if (*p_ != w) return literalMismatch(word, w);
            ++p_;
        }
        return true;
    }

    // The text of a number at the cursor, checked against the JSON grammar. What follows
    // it is the enclosing container's to check.
    bool number(std::string_view& text) {
        const char* start = p_;
        if (*p_ == '-') {
            ++p_;
            if (p_ >= end_) return eof();
        }
        if (*p_ == '0') {
            ++p_;
        } else if (!digits()) {
            return false;
        }
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (!digits()) return false;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digits()) return false;
        }
        text = std::string_view(start, static_cast<std::size_t>(p_ - start));
        return true;
    }

    // The value of a number's text (as number() gives it); false when it is beyond the
    // range of a double. Numbers too small for one read as zero.
    static bool toDouble(std::string_view number, double& out);

    // A string at the cursor (at its opening quote). With decode, out receives its text:
    // in place when it has no escapes, else unescaped into scratch. An unpaired surrogate
    // escape is valid syntax but no character: it reads as U+FFFD and sets badText, for
    // readers that refuse such text.
    [[gnu::always_inline]] bool string(std::string_view* out, std::string& scratch, bool& badText) {
        const char* start = p_ + 1;  // after the opening quote
        p_ = findSpecial(start);
        if (p_ < end_ && *p_ == '"') {  // the usual case: no escapes
            if (out != nullptr) *out = std::string_view(start, static_cast<std::size_t>(p_ - start));
            ++p_;
            return true;
        }
        return escapedString(start, out, scratch, badText);
    }
    bool skipString() {
        bool ignored = false;
        thread_local std::string none;
        return string(nullptr, none, ignored);
    }

    // ---- containers: each step checks what the line reader checks at the same place ------

    // At '{': true with empty set when it is "{}" (consumed), else the cursor stands
    // before the first member's name.
    bool beginObject(bool& empty) { return begin('}', empty); }
    bool beginArray(bool& empty) { return begin(']', empty); }

    // A member name and its colon.
    [[gnu::always_inline]] bool key(std::string_view* out, std::string& scratch, bool& badText) {
        skipSpace();
        if (p_ >= end_) return eof();
        if (*p_ != '"') return invalid("looking for beginning of object key string");
        if (!string(out, scratch, badText)) return false;
        skipSpace();
        if (p_ >= end_) return eof();
        if (*p_ != ':') return invalid("after object key");
        ++p_;
        return true;
    }

    // After a member's value: more is set when a ',' follows, cleared at the closing '}'.
    [[gnu::always_inline]] bool nextMember(bool& more) { return next('}', "after object key:value pair", more); }
    [[gnu::always_inline]] bool nextElement(bool& more) { return next(']', "after array element", more); }

private:
    // Compact text has no white space: one comparison tells most bytes apart.
    static bool isSpace(char c) {
        return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
    }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool eof() {
        failed_ = true;
        where_ = {};
        return false;
    }
    bool invalid(std::string_view where) {
        failed_ = true;
        where_ = where;
        at_ = p_;
        return false;
    }
    bool literalMismatch(std::string_view word, char expecting);

    bool begin(char close, bool& empty) {
        ++p_;
        skipSpace();
        if (p_ >= end_) return eof();
        empty = *p_ == close;
        if (empty) ++p_;
        return true;
    }

    [[gnu::always_inline]] bool next(char close, std::string_view where, bool& more) {
        skipSpace();
        if (p_ >= end_) return eof();
        if (*p_ == close) {
            ++p_;
            more = false;
            return true;
        }
        if (*p_ != ',') return invalid(where);
        ++p_;
        more = true;
        return true;
    }

    bool digits() {
        if (p_ >= end_) return eof();
        if (!isDigit(*p_)) return invalid("in numeric literal");
        while (p_ < end_ && isDigit(*p_)) ++p_;
        return true;
    }

    // The first quote, backslash or control character at or after p, or the end; 16 bytes
    // at a time while that many remain.
    [[gnu::always_inline]] const char* findSpecial(const char* p) const {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i ctrl = _mm_set1_epi8(0x1f);
        for (; end_ - p >= 16; p += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                           _mm_cmpeq_epi8(_mm_max_epu8(x, ctrl), ctrl));
            if (int bits = _mm_movemask_epi8(m)) return p + __builtin_ctz(static_cast<unsigned>(bits));
        }
#endif
        while (p < end_ && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
        return p;
    }

    bool hex4(std::uint32_t& out);
    // The rest of a string from its first escape (or fault) at the cursor on.
    bool escapedString(const char* start, std::string_view* out, std::string& scratch, bool& badText);

    const char* begin_;
    const char* p_;
    const char* end_;
    std::size_t base_;
    bool failed_ = false;
    std::string_view where_;  // empty: the end of the input
    std::string detail_;      // the literal's expectation, when where_ points here
    const char* at_ = nullptr;
};

inline bool JsonScanner::hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i, ++p_) {
        if (p_ >= end_) return eof();
        const char c = *p_;
        int h;
        if (c >= '0' && c <= '9') h = c - '0';
        else if (c >= 'a' && c <= 'f') h = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') h = c - 'A' + 10;
        else return invalid("in \\u hexadecimal character escape");
        out = out << 4 | static_cast<std::uint32_t>(h);
    }
    return true;
}

inline bool JsonScanner::value(std::size_t* depth) {
    thread_local std::string open;  // the open containers, '{' or '['
    thread_local std::string none;  // names are not decoded, so nothing is written here
    open.clear();
    std::string_view ignored;
    bool badText = false;  // only set when names are decoded
    for (;;) {
        if (depth != nullptr && open.size() > *depth) *depth = open.size();
        Kind k;
        if (!kind(k)) return false;
        bool empty = false;
        switch (k) {
            case Kind::Object:
                if (!beginObject(empty)) return false;
                if (empty) break;
                open += '{';
                if (!key(nullptr, none, badText)) return false;
                continue;
            case Kind::Array:
                if (!beginArray(empty)) return false;
                if (empty) break;
                open += '[';
                continue;
            case Kind::String:
                if (!skipString()) return false;
                break;
            case Kind::True:
                if (!literal("true")) return false;
                break;
            case Kind::False:
                if (!literal("false")) return false;
                break;
            case Kind::Null:
                if (!literal("null")) return false;
                break;
            case Kind::Number:
                if (!number(ignored)) return false;
                break;
        }
        // After a value: close containers, or go on to the next element.
        for (;;) {
            if (open.empty()) return true;
            bool more = false;
            if (open.back() == '{') {
                if (!nextMember(more)) return false;
                if (!more) {
                    open.pop_back();
                    continue;
                }
                if (!key(nullptr, none, badText)) return false;
            } else {
                if (!nextElement(more)) return false;
                if (!more) {
                    open.pop_back();
                    continue;
                }
            }
            break;
        }
    }
}

}  // namespace orvane::http
