/*
 * Decodes JSON into flat settings keys in two passes. document() checks the encoding, then runs a
 * copy of the scanner over the whole text to settle syntax, trailing text and nesting; after that
 * value() walks the original scanner recursively and stores scalars through the Collector. Because
 * the first pass has proved the syntax, the second does not test the scanner's results again and
 * looks only for lone surrogates, number ranges, object depth and total size.
 */
#include <charconv>
#include <cstdint>
#include <optional>

#include "internal/settings/decoded.hpp"
#include "internal/support/json_scanner.hpp"
#include "internal/support/utf8.hpp"

namespace orvane::settings {
namespace {

// JSON: the whole document must be valid, lists included (syntax, UTF-8, no lone surrogates,
// integers within 64 bits, other numbers within a double); values are kept from nested
// objects only, not from lists.
class JsonDecoder {
public:
    // Keeps a view of text and a reference to out, so both must outlive the decoder.
    JsonDecoder(std::string_view text, Collector& out)
        : text_(text), s_(text.data(), text.data() + text.size(), text.data()), out_(out) {}

    support::Status document() {
        if (!support::validUtf8(text_)) return support::fail("settings: the text is not valid UTF-8");
        // A copy, so that s_ still stands at the start for the second pass.
        http::JsonScanner whole = s_;
        std::size_t depth = 0;
        if (!whole.value(&depth)) return syntaxError(whole);
        whole.skipSpace();
        if (!whole.atEnd()) return support::fail("settings: text after the document");
        // Lists are walked by recursion too, to check what they hold.
        if (depth > kMaxJsonDepth) return tooDeep();
        Kind k = Kind::Null;
        s_.kind(k);
        if (k != Kind::Object) return support::fail("settings: the document is not an object");
        // The empty prefix makes joinKey add no dot at the top: {"a": {"b": 1}} is kept as "a.b".
        std::string top;
        return value(&top, 0);
    }

private:
    using Kind = http::JsonScanner::Kind;
    // Far above kMaxDepth because it also covers lists, whose content is checked but not kept; it
    // bounds the recursion of value().
    static constexpr std::size_t kMaxJsonDepth = 1024;

    static support::Status syntaxError(const http::JsonScanner& s) { return support::fail("settings: " + s.message()); }
    support::Status badString() { return support::fail("settings: a string holds a lone surrogate"); }
    support::Status badNumber() { return support::fail("settings: a number is out of range"); }

    // The value at the cursor, kept under *key when key is set; depth counts the objects
    // that lead to it.
    support::Status value(std::string* key, std::size_t depth) {
        Kind k = Kind::Null;
        s_.kind(k);
        bool empty = false;
        switch (k) {
            case Kind::Object:
                // The top object has depth 0, so 65 nested objects pass and the 66th, at depth 65,
                // is refused. Objects within lists have no key and are bound by kMaxJsonDepth
                // alone.
                if (key && depth > kMaxDepth) return tooDeep();
                s_.beginObject(empty);
                for (bool more = !empty; more;) {
                    std::string_view name;
                    bool bad = false;
                    s_.key(&name, scratch_, bad);
                    if (bad) return badString();
                    std::string sub;
                    // The joined key is a string of its own, made before the nested value() reuses
                    // scratch_, which name may point into.
                    if (key) sub = joinKey(*key, name);
                    if (auto st = value(key ? &sub : nullptr, depth + 1); !st) return st;
                    s_.nextMember(more);
                }
                return {};
            case Kind::Array:
                s_.beginArray(empty);
                for (bool more = !empty; more;) {
                    // Without a key everything below is still checked, but nothing is stored.
                    if (auto st = value(nullptr, depth); !st) return st;
                    s_.nextElement(more);
                }
                return {};
            case Kind::String: {
                std::string_view text;
                bool bad = false;
                s_.string(&text, scratch_, bad);
                if (bad) return badString();
                return key ? out_.put(std::move(*key), std::string(text)) : support::Status{};
            }
            case Kind::Number: {
                std::string_view raw;
                s_.number(raw);
                auto text = numberText(raw);
                if (!text) return badNumber();
                return key ? out_.put(std::move(*key), std::move(*text)) : support::Status{};
            }
            case Kind::True:
            case Kind::False:
                s_.literal(k == Kind::True ? "true" : "false");
                return key ? out_.put(std::move(*key), k == Kind::True ? "true" : "false") : support::Status{};
            // Null stores nothing, so a lookup finds the key absent, not empty.
            case Kind::Null: s_.literal("null"); return {};
        }
        return {};
    }

    // Integers as written within 64 bits, signed or not; others as a double's shortest form.
    static std::optional<std::string> numberText(std::string_view raw) {
        if (raw.find_first_of(".eE") == std::string_view::npos) {
            const char* end = raw.data() + raw.size();
            std::int64_t i = 0;
            // Signed comes first, which covers negatives and turns "-0" into "0". The unsigned
            // attempt below takes what lies above that range, up to 18446744073709551615; one more
            // is refused.
            if (auto r = std::from_chars(raw.data(), end, i); r.ec == std::errc() && r.ptr == end) return std::to_string(i);
            std::uint64_t u = 0;
            if (auto r = std::from_chars(raw.data(), end, u); r.ec == std::errc() && r.ptr == end) return std::to_string(u);
            return std::nullopt;
        }
        double d = 0;
        if (!http::JsonScanner::toDouble(raw, d)) return std::nullopt;
        // Keeps six significant digits: 1234567.0 becomes "1.23457e+06".
        return doubleText(d);
    }

    std::string_view text_;
    http::JsonScanner s_;
    Collector& out_;
    // One buffer for all levels of the recursion, so a view into it lasts only until the next
    // string or key is read.
    std::string scratch_;
};

}  // namespace

support::Status decodeJson(std::string_view text, Values& out) {
    Collector collect(out);
    return JsonDecoder(text, collect).document();
}

}  // namespace orvane::settings
