#include "internal/adapters/driven/orvane/types.hpp"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/core.h>

#include "internal/support/utf8.hpp"

namespace orvane::platform {

using support::Error;
using support::JsonWriter;
using support::Status;

// ---- writing ----------------------------------------------------------------------------

namespace {

void member(JsonWriter& w, std::string_view name, const std::string& s) { w.key(name).string(s); }
void memberIfSet(JsonWriter& w, std::string_view name, const std::string& s) {
    if (!s.empty()) w.key(name).string(s);
}

}  // namespace

void writeJson(JsonWriter& w, const AppKey& v) {
    w.beginObject();
    member(w, "organization", v.Organization);
    memberIfSet(w, "name", v.Name);
    memberIfSet(w, "version", v.Version);
    w.endObject();
}

void writeJson(JsonWriter& w, const Flavor& v) {
    w.beginObject();
    member(w, "name", v.Name);
    w.endObject();
}

void writeJson(JsonWriter& w, const SecurityRule& v) {
    w.beginObject();
    w.key("port_range_max").integer(v.PortRangeMax);
    w.key("port_range_min").integer(v.PortRangeMin);
    member(w, "protocol", v.Protocol);
    member(w, "remote_cidr", v.RemoteCIDR);
    w.endObject();
}

void writeJson(JsonWriter& w, const App& v) {
    w.beginObject();
    memberIfSet(w, "message", v.Message);
    w.key("key");
    writeJson(w, v.Key);
    memberIfSet(w, "deployment", v.Deployment);
    memberIfSet(w, "image_type", v.ImageType);
    memberIfSet(w, "image_path", v.ImagePath);
    if (v.AllowServerless) w.key("allow_serverless").boolean(true);
    w.key("defaultFlavor");
    writeJson(w, v.DefaultFlavor);
    // A null value is no value: it is left out like an absent one.
    if (v.ServerlessConfig && !std::holds_alternative<std::nullptr_t>(v.ServerlessConfig->v))
        w.key("serverless_config").value(*v.ServerlessConfig);
    memberIfSet(w, "deployment_generator", v.DeploymentGenerator);
    memberIfSet(w, "deployment_manifest", v.DeploymentManifest);
    w.key("required_outbound_connections");
    if (!v.RequiredOutboundConnections) {
        w.null();
    } else {
        w.beginArray();
        for (const auto& r : *v.RequiredOutboundConnections) writeJson(w, r);
        w.endArray();
    }
    if (!v.Fields.empty()) w.key("fields").stringList(v.Fields);
    w.endObject();
}

void writeJson(JsonWriter& w, const CloudletKey& v) {
    w.beginObject();
    member(w, "organization", v.Organization);
    member(w, "name", v.Name);
    w.endObject();
}

void writeJson(JsonWriter& w, const AppInstanceKey& v) {
    w.beginObject();
    member(w, "organization", v.Organization);
    member(w, "name", v.Name);
    w.key("cloudlet_key");
    writeJson(w, v.CloudletKey);
    w.endObject();
}

void writeJson(JsonWriter& w, const AppInstance& v) {
    w.beginObject();
    memberIfSet(w, "message", v.Message);
    w.key("key");
    writeJson(w, v.Key);
    w.key("app_key");
    writeJson(w, v.AppKey);
    w.key("flavor");
    writeJson(w, v.Flavor);
    memberIfSet(w, "state", v.State);
    memberIfSet(w, "power_state", v.PowerState);
    if (!v.Fields.empty()) w.key("fields").stringList(v.Fields);
    w.endObject();
}

void NewAppInput::WriteJson(JsonWriter& w) const {
    w.beginObject();
    member(w, "region", Region);
    w.key("app");
    writeJson(w, App);
    w.endObject();
}

void AppFilter::WriteJson(JsonWriter& w) const {
    w.beginObject();
    w.key("app");
    writeJson(w, App);
    member(w, "region", Region);
    w.endObject();
}

void NewAppInstanceInput::WriteJson(JsonWriter& w) const {
    w.beginObject();
    member(w, "region", Region);
    w.key("appinst");
    writeJson(w, AppInstance);
    w.endObject();
}

void AppInstanceFilter::WriteJson(JsonWriter& w) const {
    w.beginObject();
    w.key("appinst");
    writeJson(w, AppInstance);
    member(w, "region", Region);
    w.endObject();
}

std::string APIError::text() const {
    JsonWriter w;
    w.beginObject();
    w.key("status_code").integer(StatusCode);
    if (!Code.empty()) w.key("code").string(Code);
    if (!Messages.empty()) w.key("messages").stringList(Messages);
    w.endObject();
    return "API error: " + w.take();
}

// ---- reading ----------------------------------------------------------------------------
//
// Entries are read by walking their text once, filling the records as members are met:
// no document is built. Members that no record names are skipped without being decoded,
// so anything valid in JSON may stand there (integers beyond 64 bits, deep nesting).
// Only the generic serverless_config goes through simdjson, on a copy of its own text.

namespace {

namespace od = simdjson::ondemand;
using od::json_type;

// The member names of a record, for error messages: "data.key.organization".
struct Path {
    const Path* parent;
    std::string_view name;
    std::string str() const {
        if (!parent) return std::string(name);
        std::string s = parent->str();
        if (!s.empty()) s += '.';
        s += name;
        return s;
    }
};

std::string_view kindName(json_type t) {
    switch (t) {
    case json_type::array: return "array";
    case json_type::object: return "object";
    case json_type::number: return "number";
    case json_type::string: return "string";
    case json_type::boolean: return "bool";
    case json_type::null: return "null";
    }
    return "value";
}

std::unexpected<Error> parseError(simdjson::error_code e) {
    return support::fail(fmt::format("json: {}", simdjson::error_message(e)));
}

std::unexpected<Error> typeError(std::string_view kind, const Path& at, std::string_view type) {
    return support::fail(fmt::format("json: cannot unmarshal {} into field {} of type {}", kind, at.str(), type));
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// text with each byte that is not part of valid UTF-8 replaced by U+FFFD, as the JSON
// writer writes it: one odd record must not make a whole answer unreadable.
void appendRepaired(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t width = 1;
        if (support::decodeRune(text, i, width) == support::kInvalidRune) out += "\xef\xbf\xbd";
        else out.append(text.substr(i, width));
        i += width;
    }
}

// A cursor over the text of one entry. Every step checks its syntax, so that text that
// did not come through the line reader is refused cleanly too. With repair, the entry is
// known to hold bytes that are not UTF-8, and each text read is repaired.
class Cursor {
public:
    Cursor(const char* p, const char* end, bool repair = false) : p_(p), end_(end), repair_(repair) {}
    bool repairing() const { return repair_; }

    void skipSpace() {
        while (p_ < end_ && isSpace(*p_)) ++p_;
    }
    bool atEnd() const { return p_ >= end_; }
    // Consumes an empty object ("{}", white space allowed) if one is at the cursor.
    bool emptyObject() {
        const char* save = p_;
        if (consume('{') && consume('}')) return true;
        p_ = save;
        return false;
    }
    char peek() const { return *p_; }
    const char* pos() const { return p_; }

    // The kind of the value at the cursor (after white space), or an error.
    Result<json_type> kind() {
        skipSpace();
        if (p_ >= end_) return parseError(simdjson::INCOMPLETE_ARRAY_OR_OBJECT);
        switch (*p_) {
        case '{': return json_type::object;
        case '[': return json_type::array;
        case '"': return json_type::string;
        case 't': case 'f': return json_type::boolean;
        case 'n': return json_type::null;
        default:
            if (*p_ == '-' || isDigit(*p_)) return json_type::number;
            return parseError(simdjson::TAPE_ERROR);
        }
    }

    bool consume(char c) {
        skipSpace();
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }

    Status literal(std::string_view word, simdjson::error_code onError) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return parseError(onError);
        p_ += word.size();
        if (p_ < end_ && !isSpace(*p_) && *p_ != ',' && *p_ != '}' && *p_ != ']') return parseError(onError);
        return {};
    }

    // A string at the cursor. Without escapes its text is returned in place; with them it
    // is unescaped into scratch.
    Result<std::string_view> string(std::string& scratch) {
        auto s = rawString(scratch);
        if (!s || !repair_ || simdjson::validate_utf8(s->data(), s->size())) return s;
        thread_local std::string repaired;
        repaired.clear();
        appendRepaired(repaired, *s);
        scratch.swap(repaired);
        return std::string_view(scratch);
    }

    Result<std::string_view> rawString(std::string& scratch) {
        ++p_;  // opening quote
        const char* start = p_;
        p_ = findSpecial(p_);
        if (p_ >= end_) return parseError(simdjson::UNCLOSED_STRING);
        if (*p_ == '"') return std::string_view(start, static_cast<std::size_t>(p_++ - start));
        if (*p_ != '\\') return parseError(simdjson::UNESCAPED_CHARS);
        scratch.assign(start, p_);
        while (p_ < end_) {
            char c = *p_;
            if (c == '"') {
                ++p_;
                return std::string_view(scratch);
            }
            if (static_cast<unsigned char>(c) < 0x20) return parseError(simdjson::UNESCAPED_CHARS);
            if (c != '\\') {
                const char* run = p_;
                p_ = findSpecial(p_);
                scratch.append(run, p_);
                continue;
            }
            if (++p_ >= end_) break;
            switch (*p_++) {
            case '"': scratch += '"'; break;
            case '\\': scratch += '\\'; break;
            case '/': scratch += '/'; break;
            case 'b': scratch += '\b'; break;
            case 'f': scratch += '\f'; break;
            case 'n': scratch += '\n'; break;
            case 'r': scratch += '\r'; break;
            case 't': scratch += '\t'; break;
            case 'u':
                if (!codepoint(scratch)) return parseError(simdjson::STRING_ERROR);
                break;
            default: return parseError(simdjson::STRING_ERROR);
            }
        }
        return parseError(simdjson::UNCLOSED_STRING);
    }

    // The text of a number at the cursor, checked against the JSON grammar.
    Result<std::string_view> number() {
        const char* start = p_;
        if (p_ < end_ && *p_ == '-') ++p_;
        auto digits = [&] {
            const char* d = p_;
            while (p_ < end_ && isDigit(*p_)) ++p_;
            return p_ > d;
        };
        if (p_ < end_ && *p_ == '0') {
            ++p_;
        } else if (!digits()) {
            return parseError(simdjson::NUMBER_ERROR);
        }
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (!digits()) return parseError(simdjson::NUMBER_ERROR);
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digits()) return parseError(simdjson::NUMBER_ERROR);
        }
        if (p_ < end_ && !isSpace(*p_) && *p_ != ',' && *p_ != '}' && *p_ != ']') return parseError(simdjson::NUMBER_ERROR);
        return std::string_view(start, static_cast<std::size_t>(p_ - start));
    }

    // Skips one whole value, checking its syntax; containers are followed on a stack of
    // their opening characters instead of by recursion, so any depth is fine. depth, when
    // given, receives the deepest nesting of a value inside it (0: a scalar or empty).
    Status skipValue(std::size_t* depth = nullptr) {
        thread_local std::string open;
        thread_local std::string scratch;
        open.clear();
        for (;;) {
            if (depth != nullptr) *depth = std::max(*depth, open.size());
            auto k = kind();
            if (!k) return std::unexpected(k.error());
            switch (*k) {
            case json_type::object:
                ++p_;
                if (consume('}')) break;
                open += '{';
                if (auto st = key(scratch); !st) return std::unexpected(st.error());
                continue;
            case json_type::array:
                ++p_;
                if (consume(']')) break;
                open += '[';
                continue;
            case json_type::string:
                if (auto s = skipString(); !s) return s;
                break;
            case json_type::boolean:
                if (auto st = literal(*p_ == 't' ? "true" : "false", simdjson::T_ATOM_ERROR); !st) return st;
                break;
            case json_type::null:
                if (auto st = literal("null", simdjson::N_ATOM_ERROR); !st) return st;
                break;
            case json_type::number:
                if (auto n = number(); !n) return std::unexpected(n.error());
                break;
            }
            // After a value: close containers, or go to the next element.
            for (;;) {
                if (open.empty()) return {};
                skipSpace();
                if (p_ >= end_) return parseError(simdjson::INCOMPLETE_ARRAY_OR_OBJECT);
                const char c = *p_++;
                if (c == (open.back() == '{' ? '}' : ']')) {
                    open.pop_back();
                    continue;
                }
                if (c != ',') return parseError(simdjson::TAPE_ERROR);
                if (open.back() == '{') {
                    if (auto st = key(scratch); !st) return std::unexpected(st.error());
                }
                break;
            }
        }
    }

    // A member name and its colon.
    Result<std::string_view> key(std::string& scratch) {
        skipSpace();
        if (p_ >= end_ || *p_ != '"') return parseError(simdjson::TAPE_ERROR);
        auto k = string(scratch);
        if (!k) return k;
        if (!consume(':')) return parseError(simdjson::TAPE_ERROR);
        return k;
    }

private:
    // Skips a string, checking it as the line reader does: escapes well formed, no
    // control characters.
    Status skipString() {
        ++p_;
        for (;;) {
            p_ = findSpecial(p_);
            if (p_ >= end_) break;
            if (*p_ == '"') {
                ++p_;
                return {};
            }
            if (*p_ != '\\') return parseError(simdjson::UNESCAPED_CHARS);
            if (++p_ >= end_) break;
            const char e = *p_++;
            if (e == 'u') {
                std::uint32_t ignored = 0;
                if (!hex4(ignored)) return parseError(simdjson::STRING_ERROR);
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return parseError(simdjson::STRING_ERROR);
            }
        }
        p_ = end_;
        return parseError(simdjson::UNCLOSED_STRING);
    }

    // The first quote, backslash or control character at or after p, or the end; 16 bytes
    // at a time while that many remain.
    const char* findSpecial(const char* p) const {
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

    bool hex4(std::uint32_t& out) {
        if (end_ - p_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            int h = hexValue(p_[i]);
            if (h < 0) return false;
            out = out << 4 | static_cast<std::uint32_t>(h);
        }
        p_ += 4;
        return true;
    }

    // After "\u": one code point, a surrogate pair joined; a lone surrogate is refused.
    bool codepoint(std::string& out) {
        std::uint32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xd800 && cp < 0xdc00) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            std::uint32_t low = 0;
            if (!hex4(low) || low < 0xdc00 || low > 0xdfff) return false;
            cp = (((cp - 0xd800) << 10) | (low - 0xdc00)) + 0x10000;
        } else if (cp >= 0xdc00 && cp <= 0xdfff) {
            return false;
        }
        support::appendRune(out, cp);
        return true;
    }

    const char* p_;
    const char* end_;
    bool repair_;
};

// Letters without regard to case, including the two non-ASCII letters that fold to ASCII
// ones (KELVIN SIGN to k, LATIN SMALL LETTER LONG S to s).
bool equalFold(std::string_view key, std::string_view name) {
    std::size_t i = 0;
    for (char n : name) {
        if (i >= key.size()) return false;
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        n = lower(n);  // names may have capitals too (defaultFlavor)
        if (lower(key[i]) == n) {
            ++i;
        } else if (n == 'k' && key.substr(i, 3) == "\xe2\x84\xaa") {
            i += 3;
        } else if (n == 's' && key.substr(i, 2) == "\xc5\xbf") {
            i += 2;
        } else {
            return false;
        }
    }
    return i == key.size();
}

// Finds which of a record's members a name stands for: the exact spelling wins over one
// without regard to case, and of equal ones the last member wins. Null members change
// nothing.
template <std::size_t N>
class Members {
public:
    explicit Members(const std::array<std::string_view, N>& names) : names_(names) {}

    // The index of the matched member and whether to take its value, or -1.
    int match(std::string_view key, bool& take) {
        for (std::size_t i = 0; i < N; ++i) {
            if (key == names_[i]) {
                exact_[i] = true;
                take = true;
                return static_cast<int>(i);
            }
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (equalFold(key, names_[i])) {
                take = !exact_[i];
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    std::string_view name(int i) const { return names_[static_cast<std::size_t>(i)]; }

private:
    const std::array<std::string_view, N>& names_;
    std::array<bool, N> exact_{};
};

// Runs fn(index, path, take) for each member of the object at the cursor that a record
// names, with the cursor before the member's value, which fn reads. The value is an object
// or null (null: nothing to do).
template <std::size_t N, class Fn>
Status forMembers(Cursor& c, const Path& at, std::string_view type, const std::array<std::string_view, N>& names,
                  Fn&& fn) {
    auto t = c.kind();
    if (!t) return std::unexpected(t.error());
    if (*t == json_type::null) return c.literal("null", simdjson::N_ATOM_ERROR);
    if (*t != json_type::object) return typeError(kindName(*t), at, type);
    c.consume('{');
    if (c.consume('}')) return {};
    Members<N> members(names);
    std::string scratch;
    for (;;) {
        auto key = c.key(scratch);
        if (!key) return std::unexpected(key.error());
        bool take = false;
        int i = members.match(*key, take);
        if (i < 0) {
            if (auto st = c.skipValue(); !st) return st;  // unknown members are skipped whole
        } else {
            auto vt = c.kind();
            if (!vt) return std::unexpected(vt.error());
            if (*vt == json_type::null) {
                if (auto st = c.literal("null", simdjson::N_ATOM_ERROR); !st) return st;
            } else {
                Path sub{&at, members.name(i)};
                if (auto st = fn(i, sub, take); !st) return st;
            }
        }
        if (c.consume(',')) continue;
        if (c.consume('}')) return {};
        return parseError(c.atEnd() ? simdjson::INCOMPLETE_ARRAY_OR_OBJECT : simdjson::TAPE_ERROR);
    }
}

Status readString(Cursor& c, const Path& at, std::string& out, bool take) {
    auto t = c.kind();
    if (!t) return std::unexpected(t.error());
    if (*t != json_type::string) return typeError(kindName(*t), at, "string");
    thread_local std::string scratch;
    auto s = c.string(scratch);
    if (!s) return std::unexpected(s.error());
    if (take) out.assign(*s);
    return {};
}

Status readBool(Cursor& c, const Path& at, bool& out, bool take) {
    auto t = c.kind();
    if (!t) return std::unexpected(t.error());
    if (*t != json_type::boolean) return typeError(kindName(*t), at, "bool");
    const bool b = c.peek() == 't';
    if (auto st = c.literal(b ? "true" : "false", simdjson::T_ATOM_ERROR); !st) return st;
    if (take) out = b;
    return {};
}

// Only a plain integer literal within signed 64 bits: 80.0 and 1e2 are refused.
Status readInt64(Cursor& c, const Path& at, std::int64_t& out, bool take) {
    auto t = c.kind();
    if (!t) return std::unexpected(t.error());
    if (*t != json_type::number) return typeError(kindName(*t), at, "int64");
    auto raw = c.number();
    if (!raw) return std::unexpected(raw.error());
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), n);
    if (ec != std::errc() || end != raw->data() + raw->size())
        return typeError(fmt::format("number {}", *raw), at, "int64");
    if (take) out = n;
    return {};
}

template <class T, class ReadElem>
Status readList(Cursor& c, const Path& at, std::string_view type, std::vector<T>& out, bool take,
                ReadElem&& readElem) {
    auto t = c.kind();
    if (!t) return std::unexpected(t.error());
    if (*t != json_type::array) return typeError(kindName(*t), at, type);
    c.consume('[');
    std::vector<T> items;
    if (!c.consume(']')) {
        for (;;) {
            auto et = c.kind();
            if (!et) return std::unexpected(et.error());
            T item{};
            if (*et == json_type::null) {
                if (auto st = c.literal("null", simdjson::N_ATOM_ERROR); !st) return st;
            } else if (auto st = readElem(c, at, item); !st) {
                return st;
            }
            items.push_back(std::move(item));
            if (c.consume(',')) continue;
            if (c.consume(']')) break;
            return parseError(c.atEnd() ? simdjson::INCOMPLETE_ARRAY_OR_OBJECT : simdjson::TAPE_ERROR);
        }
    }
    if (take) out = std::move(items);
    return {};
}

Status readStrings(Cursor& c, const Path& at, std::vector<std::string>& out, bool take) {
    return readList(c, at, "[]string", out, take,
                    [](Cursor& e, const Path& p, std::string& s) { return readString(e, p, s, true); });
}

constexpr std::size_t maxGenericDepth = 1000;

Result<support::Value> readGeneric(od::value v, const Path& at, std::size_t depth) {
    if (depth > maxGenericDepth) return support::fail("json: exceeded max depth");
    json_type t;
    if (auto e = v.type().get(t)) return parseError(e);
    support::Value out;
    switch (t) {
    case json_type::null: {
        bool isNull = false;
        if (auto e = v.is_null().get(isNull)) return parseError(e);
        break;
    }
    case json_type::boolean: {
        bool b = false;
        if (auto e = v.get_bool().get(b)) return parseError(e);
        out.v = b;
        break;
    }
    case json_type::number: {
        double d = 0;
        if (v.get_double().get(d)) return typeError(fmt::format("number {}", v.raw_json_token()), at, "float64");
        out.v = d;
        break;
    }
    case json_type::string: {
        std::string_view s;
        if (auto e = v.get_string().get(s)) return parseError(e);
        out.v = std::string(s);
        break;
    }
    case json_type::array: {
        od::array arr;
        if (auto e = v.get_array().get(arr)) return parseError(e);
        support::Value::Array items;
        for (auto elemResult : arr) {
            od::value elem;
            if (auto e = std::move(elemResult).get(elem)) return parseError(e);
            auto item = readGeneric(elem, at, depth + 1);
            if (!item) return std::unexpected(item.error());
            items.push_back(std::move(*item));
        }
        out.v = std::move(items);
        break;
    }
    case json_type::object: {
        od::object obj;
        if (auto e = v.get_object().get(obj)) return parseError(e);
        support::Value::Object members;
        for (auto fieldResult : obj) {
            od::field field;
            if (auto e = std::move(fieldResult).get(field)) return parseError(e);
            std::string_view key;
            if (auto e = field.unescaped_key().get(key)) return parseError(e);
            std::string name(key);
            auto item = readGeneric(field.value(), at, depth + 1);
            if (!item) return std::unexpected(item.error());
            members.insert_or_assign(std::move(name), std::move(*item));
        }
        out.v = std::move(members);
        break;
    }
    }
    return out;
}

// serverless_config: the usual empty object directly, anything else by simdjson from a
// padded copy of the value's text, held in a one-element array so that a scalar reads like
// any element.
Result<support::Value> readConfig(Cursor& c, const Path& at) {
    if (c.emptyObject()) return support::Value{support::Value::Object{}};
    c.skipSpace();
    const char* start = c.pos();
    std::size_t depth = 0;
    if (auto st = c.skipValue(&depth); !st) return std::unexpected(st.error());
    // Refused before the recursive reading so that its depth stays bounded.
    if (depth > maxGenericDepth) return support::fail("json: exceeded max depth");
    const std::string_view text(start, static_cast<std::size_t>(c.pos() - start));
    thread_local od::parser parser;
    thread_local std::string buf;
    buf.reserve(text.size() + 2 + simdjson::SIMDJSON_PADDING);
    buf.assign(1, '[');
    if (c.repairing()) appendRepaired(buf, text);  // only strings can hold such bytes
    else buf += text;
    buf += ']';
    if (buf.capacity() < buf.size() + simdjson::SIMDJSON_PADDING) buf.reserve(buf.size() + simdjson::SIMDJSON_PADDING);
    od::document doc;
    if (auto e = parser.iterate(buf.data(), buf.size(), buf.capacity()).get(doc)) return parseError(e);
    od::array arr;
    if (auto e = doc.get_array().get(arr)) return parseError(e);
    for (auto elemResult : arr) {
        od::value elem;
        if (auto e = std::move(elemResult).get(elem)) return parseError(e);
        return readGeneric(elem, at, 0);
    }
    return parseError(simdjson::TAPE_ERROR);
}

// Each record reader decodes into a fresh value and assigns it when take is set, so that
// a member that loses to another spelling is still checked.

Status readAppKey(Cursor& c, const Path& at, AppKey& out, bool take) {
    static const std::array<std::string_view, 3> names{"organization", "name", "version"};
    AppKey k;
    auto st = forMembers(c, at, "AppKey", names, [&](int i, const Path& p, bool tk) {
        switch (i) {
        case 0: return readString(c, p, k.Organization, tk);
        case 1: return readString(c, p, k.Name, tk);
        default: return readString(c, p, k.Version, tk);
        }
    });
    if (st && take) out = std::move(k);
    return st;
}

Status readFlavor(Cursor& c, const Path& at, Flavor& out, bool take) {
    static const std::array<std::string_view, 1> names{"name"};
    Flavor f;
    auto st = forMembers(c, at, "Flavor", names,
                         [&](int, const Path& p, bool tk) { return readString(c, p, f.Name, tk); });
    if (st && take) out = std::move(f);
    return st;
}

Status readSecurityRule(Cursor& c, const Path& at, SecurityRule& out) {
    static const std::array<std::string_view, 4> names{"port_range_max", "port_range_min", "protocol", "remote_cidr"};
    return forMembers(c, at, "SecurityRule", names, [&](int i, const Path& p, bool tk) {
        switch (i) {
        case 0: return readInt64(c, p, out.PortRangeMax, tk);
        case 1: return readInt64(c, p, out.PortRangeMin, tk);
        case 2: return readString(c, p, out.Protocol, tk);
        default: return readString(c, p, out.RemoteCIDR, tk);
        }
    });
}

Status readCloudletKey(Cursor& c, const Path& at, CloudletKey& out, bool take) {
    static const std::array<std::string_view, 2> names{"organization", "name"};
    CloudletKey k;
    auto st = forMembers(c, at, "CloudletKey", names, [&](int i, const Path& p, bool tk) {
        return readString(c, p, i == 0 ? k.Organization : k.Name, tk);
    });
    if (st && take) out = std::move(k);
    return st;
}

Status readAppInstanceKey(Cursor& c, const Path& at, AppInstanceKey& out, bool take) {
    static const std::array<std::string_view, 3> names{"organization", "name", "cloudlet_key"};
    AppInstanceKey k;
    auto st = forMembers(c, at, "AppInstanceKey", names, [&](int i, const Path& p, bool tk) {
        switch (i) {
        case 0: return readString(c, p, k.Organization, tk);
        case 1: return readString(c, p, k.Name, tk);
        default: return readCloudletKey(c, p, k.CloudletKey, tk);
        }
    });
    if (st && take) out = std::move(k);
    return st;
}

Status readApp(Cursor& c, const Path& at, App& out, bool take) {
    static const std::array<std::string_view, 12> names{
        "message",           "key",  "deployment",           "image_type",          "image_path",
        "allow_serverless",  "defaultFlavor", "serverless_config", "deployment_generator", "deployment_manifest",
        "required_outbound_connections", "fields"};
    App a;
    auto st = forMembers(c, at, "App", names, [&](int i, const Path& p, bool tk) -> Status {
        switch (i) {
        case 0: return readString(c, p, a.Message, tk);
        case 1: return readAppKey(c, p, a.Key, tk);
        case 2: return readString(c, p, a.Deployment, tk);
        case 3: return readString(c, p, a.ImageType, tk);
        case 4: return readString(c, p, a.ImagePath, tk);
        case 5: return readBool(c, p, a.AllowServerless, tk);
        case 6: return readFlavor(c, p, a.DefaultFlavor, tk);
        case 7: {
            auto g = readConfig(c, p);
            if (!g) return std::unexpected(g.error());
            if (tk) a.ServerlessConfig = std::move(*g);
            return {};
        }
        case 8: return readString(c, p, a.DeploymentGenerator, tk);
        case 9: return readString(c, p, a.DeploymentManifest, tk);
        case 10: {
            std::vector<SecurityRule> rules;
            auto r = readList(c, p, "[]SecurityRule", rules, true,
                              [](Cursor& e, const Path& ep, SecurityRule& rule) { return readSecurityRule(e, ep, rule); });
            if (!r) return r;
            if (tk) a.RequiredOutboundConnections = std::move(rules);
            return {};
        }
        default: return readStrings(c, p, a.Fields, tk);
        }
    });
    if (st && take) out = std::move(a);
    return st;
}

Status readAppInstance(Cursor& c, const Path& at, AppInstance& out, bool take) {
    static const std::array<std::string_view, 7> names{"message", "key",         "app_key", "flavor",
                                                       "state",   "power_state", "fields"};
    AppInstance a;
    auto st = forMembers(c, at, "AppInstance", names, [&](int i, const Path& p, bool tk) -> Status {
        switch (i) {
        case 0: return readString(c, p, a.Message, tk);
        case 1: return readAppInstanceKey(c, p, a.Key, tk);
        case 2: return readAppKey(c, p, a.AppKey, tk);
        case 3: return readFlavor(c, p, a.Flavor, tk);
        case 4: return readString(c, p, a.State, tk);
        case 5: return readString(c, p, a.PowerState, tk);
        default: return readStrings(c, p, a.Fields, tk);
        }
    });
    if (st && take) out = std::move(a);
    return st;
}

// The entry's text is one whole JSON value (as the line reader delivers it), read in place.
template <class T, class Read>
Result<Response<T>> decodeEntry(std::string_view raw, Read&& read) {
    while (!raw.empty() && isSpace(raw.front())) raw.remove_prefix(1);
    Response<T> out;
    if (raw.starts_with("null")) return out;
    if (!raw.starts_with('{')) {
        std::string_view kind = raw.empty()            ? "nothing"
                                : raw.front() == '['   ? "array"
                                : raw.front() == '"'   ? "string"
                                : raw.front() == 't' || raw.front() == 'f' ? "bool"
                                                                          : "number";
        if (raw.empty()) return support::fail("json: unexpected end of JSON input");
        return support::fail(fmt::format("json: cannot unmarshal {} into value of type Response", kind));
    }
    Cursor c(raw.data(), raw.data() + raw.size(), !simdjson::validate_utf8(raw.data(), raw.size()));
    static const std::array<std::string_view, 1> names{"data"};
    const Path top{nullptr, ""};
    auto st = forMembers(c, top, "Response", names,
                         [&](int, const Path& data, bool take) { return read(c, data, out.Data, take); });
    if (!st) return std::unexpected(st.error());
    c.skipSpace();
    if (!c.atEnd()) return parseError(simdjson::TRAILING_CONTENT);
    return out;
}

// The object entry at the start of text, when it is valid JSON and reads without error;
// otherwise nothing, and the caller reads it the long way for its exact error.
template <class T, class Read>
std::optional<Response<T>> decodePrefix(std::string_view text, std::size_t& used, Read&& read, bool repair = false) {
    if (!text.starts_with('{')) return std::nullopt;
    Cursor c(text.data(), text.data() + text.size(), repair);
    static const std::array<std::string_view, 1> names{"data"};
    const Path top{nullptr, ""};
    Response<T> out;
    auto st = forMembers(c, top, "Response", names,
                         [&](int, const Path& data, bool take) { return read(c, data, out.Data, take); });
    if (!st) return std::nullopt;
    used = static_cast<std::size_t>(c.pos() - text.data());
    // Bytes that are not UTF-8 are rare: the entry is then read once more, repairing.
    if (!repair && !simdjson::validate_utf8(text.data(), used)) return decodePrefix<T>(text, used, read, true);
    return out;
}

}  // namespace

std::optional<Response<App>> decodeAppResponsePrefix(std::string_view text, std::size_t& used) {
    return decodePrefix<App>(text, used, readApp);
}

std::optional<Response<AppInstance>> decodeAppInstanceResponsePrefix(std::string_view text, std::size_t& used) {
    return decodePrefix<AppInstance>(text, used, readAppInstance);
}

Result<Response<App>> decodeAppResponse(std::string_view raw) { return decodeEntry<App>(raw, readApp); }

Result<Response<AppInstance>> decodeAppInstanceResponse(std::string_view raw) {
    return decodeEntry<AppInstance>(raw, readAppInstance);
}

}  // namespace orvane::platform
