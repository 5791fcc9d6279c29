/*
 * Builds JSON text by appending to one string, with no tree and no second pass. The value methods
 * and key first go through separate, which decides from first_ and afterKey_ whether a comma is
 * due, and then append their own text. Keys and string values both end in appendJsonString, which
 * copies plain runs in bulk and stops for bytes that may need an escape. Begin and end calls must
 * pair up, since the writer keeps one flag per open container and not its kind.
 */
#include "internal/support/json_writer.hpp"

#include <array>
#include <charconv>
#include <cstring>

#include "internal/support/utf8.hpp"
#include "internal/support/value_text.hpp"

namespace orvane::support {
namespace {

// Bytes below 0x80 that may be copied as they are.
constexpr std::array<bool, 128> kPlainAscii = [] {
    std::array<bool, 128> t{};
    // The range takes in 0x7f, so DEL is copied raw.
    for (int c = 0x20; c < 0x80; ++c) t[static_cast<size_t>(c)] = true;
    for (char c : {'"', '\\', '<', '>', '&'}) t[static_cast<unsigned char>(c)] = false;
    return t;
}();

constexpr char kHex[] = "0123456789abcdef";

// Whether any of the 8 bytes of w needs a look of its own: a control, a non-ASCII byte,
// or one of " \\ < > &.
bool wordNeedsCare(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    // Marks the high bit of a zero byte; XOR with a repeated character turns its matches into zero
    // bytes (0x3c ^ 0x3c = 0). A borrow can also mark a byte above a real match, which does no
    // harm because only r != 0 counts.
    const auto hasZero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    std::uint64_t r = ((w - ones * 0x20) & ~w) | w;  // below 0x20, or high bit set
    r &= highs;
    r |= hasZero(w ^ (ones * '"')) | hasZero(w ^ (ones * '\\')) | hasZero(w ^ (ones * '<')) |
         hasZero(w ^ (ones * '>')) | hasZero(w ^ (ones * '&'));
    return r != 0;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
    out.reserve(out.size() + s.size() + 2);
    out += '"';
    size_t start = 0;  // first byte not yet copied
    size_t i = 0;
    const auto flush = [&] { out.append(s.data() + start, i - start); };
    size_t careUntil = 0;  // bytes before this go one by one
    while (i < s.size()) {
        if (i >= careUntil) {
            // Words skipped here are pure ASCII, so i stays on the first byte of a character.
            while (i + 8 <= s.size()) {
                std::uint64_t w;
                std::memcpy(&w, s.data() + i, 8);
                if (wordNeedsCare(w)) break;
                i += 8;
            }
            // Keeps the failed word from being tested again at each of its bytes. With fewer than
            // 8 bytes left this lies past the end, so the tail goes singly.
            careUntil = i + 8;
            // The word loop can use up the text exactly, as with 16 plain bytes, and s[i] would
            // then be out of range.
            if (i >= s.size()) break;
        }
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (kPlainAscii[c]) {
                ++i;
                continue;
            }
            flush();
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    out += "\\u00";
                    // For '<', 0x3c, the two digits are 3 and c.
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
            }
            start = ++i;
            continue;
        }
        size_t len = 0;
        if (decodeRune(s, i, len) == kInvalidRune) {
            flush();
            out += "\\ufffd";
            start = ++i;
            continue;
        }
        // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
        if (len == 3 && c == 0xE2 && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
            flush();
            out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            start = i += 3;
            continue;
        }
        i += len;
    }
    flush();
    out += '"';
}

// In {"a":1,"b":2} the first key finds the flag true and clears it, the 1 follows a key and gets
// no comma, and the second key finds false and puts the comma.
void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (first_.empty()) return;
    if (!first_.back()) out_ += ',';
    first_.back() = false;
}

JsonWriter& JsonWriter::beginObject() {
    separate();
    out_ += '{';
    // Pushed after separate, which has to clear the flag of the enclosing container, not of this
    // one.
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    out_ += '}';
    if (!first_.empty()) first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    separate();
    out_ += '[';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    out_ += ']';
    if (!first_.empty()) first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    appendJsonString(out_, name);
    out_ += ':';
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view s) {
    separate();
    appendJsonString(out_, s);
    return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t n) {
    separate();
    char buf[24];
    // The longest result, -9223372036854775808, has 20 characters. to_chars writes no terminating
    // zero, so r.ptr marks the end.
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, r.ptr);
    return *this;
}

JsonWriter& JsonWriter::boolean(bool b) {
    separate();
    out_ += b ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::number(double d) {
    separate();
    appendJsonNumber(out_, d);
    return *this;
}

JsonWriter& JsonWriter::value(const Value& v) {
    struct Visitor {
        JsonWriter& w;
        void operator()(std::nullptr_t) const { w.null(); }
        void operator()(bool b) const { w.boolean(b); }
        void operator()(double d) const { w.number(d); }
        void operator()(const std::string& s) const { w.string(s); }
        void operator()(const Value::Array& a) const {
            w.beginArray();
            for (const auto& e : a) w.value(e);
            w.endArray();
        }
        void operator()(const Value::Object& o) const {
            w.beginObject();
            // Members come in the iteration order of o; nothing is sorted here.
            for (const auto& [name, member] : o) w.key(name).value(member);
            w.endObject();
        }
    };
    std::visit(Visitor{*this}, v.v);
    return *this;
}

JsonWriter& JsonWriter::stringList(const std::vector<std::string>& items) {
    beginArray();
    for (const auto& s : items) string(s);
    return endArray();
}

}  // namespace orvane::support
