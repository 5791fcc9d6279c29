// Entries are read by walking their text once with the answer scanner, filling the records
// as members are met: no document is built. Members that no record names are skipped
// (checked, not decoded), so anything valid in JSON may stand there (integers beyond 64
// bits, deep nesting).

#include "internal/adapters/driven/orvane/wire_reader.hpp"

#include <array>
#include <charconv>

#include <fmt/core.h>

#include "internal/support/json_scanner.hpp"
#include "internal/support/lower_case.hpp"
#include "internal/support/utf8.hpp"

namespace orvane::platform {

namespace {

using Kind = http::JsonScanner::Kind;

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

std::string_view kindName(Kind k) {
    switch (k) {
        case Kind::Array: return "array";
        case Kind::Object: return "object";
        case Kind::Number: return "number";
        case Kind::String: return "string";
        case Kind::True:
        case Kind::False: return "bool";
        case Kind::Null: return "null";
    }
    return "value";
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

// The walk over one entry. Every step returns false to stop: on a syntax error the
// scanner holds it; otherwise decodeError does (a type that does not fit).
// With repair, the entry is known to hold bytes that are not UTF-8, and each text read is
// repaired.
struct Walk {
    explicit Walk(http::JsonScanner scanner, bool repairing = false) : s(std::move(scanner)), repair(repairing) {}
    http::JsonScanner s;
    bool repair;
    std::optional<Error> decodeError;
    std::string scratch;

    bool fail(std::string text) {
        decodeError = Error::make(std::move(text));
        return false;
    }
    bool typeError(std::string_view kind, const Path& at, std::string_view type) {
        return fail(fmt::format("json: cannot unmarshal {} into field {} of type {}", kind, at.str(), type));
    }
    // A string's text (at its quote), repaired when asked; valid until the next string.
    // Unpaired surrogate escapes read as U+FFFD, as bytes that are not UTF-8 do.
    [[gnu::always_inline]] bool text(std::string_view& out) {
        bool unpaired = false;
        if (!s.string(&out, scratch, unpaired)) return false;
        if (repair && !support::validUtf8(out)) {
            thread_local std::string repaired;
            repaired.clear();
            appendRepaired(repaired, out);
            scratch.swap(repaired);
            out = scratch;
        }
        return true;
    }
    // A member's name (at its quote); valid until the next string.
    [[gnu::always_inline]] bool key(std::string_view& out) {
        bool unpaired = false;
        return s.key(&out, scratch, unpaired);
    }
};

// Where a member's value goes: into a field not filled yet, into one filled by an earlier
// spelling (cleared first), or, when it loses to the exact spelling, into a throwaway, so
// that it is still checked.
enum class Into {
    Fresh,
    Reset,
    Spare
};
constexpr bool takes(Into i) { return i != Into::Spare; }

// Letters without regard to case, including the two non-ASCII letters that fold to ASCII
// ones (KELVIN SIGN to k, LATIN SMALL LETTER LONG S to s).
bool equalFold(std::string_view key, std::string_view name) {
    // Only the two non-ASCII letters change the length.
    if (key.size() < name.size() || key.size() > name.size() * 3) return false;
    // Most names that reach here match no member at all: the first letter tells.
    const char first = key[0];
    if ((first & 0x80) == 0 && support::lowerAscii(first) != support::lowerAscii(name[0])) return false;
    std::size_t i = 0;
    for (char n : name) {
        if (i >= key.size()) return false;
        n = support::lowerAscii(n);  // names may have capitals too (defaultFlavor)
        if (support::lowerAscii(key[i]) == n) {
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
// without regard to case, and of equal ones the last member wins.
template <std::size_t N>
class Members {
public:
    explicit Members(const std::array<std::string_view, N>& names) : names_(names) {}

    // The index of the matched member and where its value goes, or -1.
    int match(std::string_view key, Into& into) {
        // Members mostly come in the order of the table: the search starts after the last one.
        std::size_t i = next_;
        for (std::size_t k = 0; k < N; ++k) {
            if (key == names_[i]) {
                exact_[i] = true;
                next_ = i + 1 < N ? i + 1 : 0;
                return taken(i, into);
            }
            i = i + 1 < N ? i + 1 : 0;
        }
        // Only the two non-ASCII letters change the length: an ASCII name is compared with
        // names of its own length alone.
        bool ascii = true;
        for (char c : key) ascii = ascii && (c & 0x80) == 0;
        for (std::size_t i = 0; i < N; ++i) {
            if (ascii && key.size() != names_[i].size()) continue;
            if (equalFold(key, names_[i])) {
                if (exact_[i]) {
                    into = Into::Spare;
                    return static_cast<int>(i);
                }
                return taken(i, into);
            }
        }
        return -1;
    }
    std::string_view name(int i) const { return names_[static_cast<std::size_t>(i)]; }

private:
    int taken(std::size_t i, Into& into) {
        into = seen_[i] ? Into::Reset : Into::Fresh;
        seen_[i] = true;
        return static_cast<int>(i);
    }
    const std::array<std::string_view, N>& names_;
    std::array<bool, N> exact_{};
    std::array<bool, N> seen_{};
    std::size_t next_ = 0;
};

// Runs fn(index, path, into) for each member of the object at the cursor that a record
// names, with the cursor before the member's value, which fn reads. The value is an object
// or null (null: nothing to do). Null members change nothing.
template <std::size_t N, class Fn>
bool forMembers(Walk& w, const Path& at, std::string_view type, const std::array<std::string_view, N>& names, Fn&& fn) {
    Kind k;
    if (!w.s.kind(k)) return false;
    if (k == Kind::Null) return w.s.literal("null");
    if (k != Kind::Object) return w.typeError(kindName(k), at, type);
    bool empty = false;
    if (!w.s.beginObject(empty)) return false;
    if (empty) return true;
    Members<N> members(names);
    for (;;) {
        std::string_view key;
        if (!w.key(key)) return false;
        Into into = Into::Spare;
        const int i = members.match(key, into);
        if (i < 0) {
            if (!w.s.value()) return false;  // unknown members are skipped whole
        } else {
            Kind vk;
            if (!w.s.kind(vk)) return false;
            if (vk == Kind::Null) {
                if (!w.s.literal("null")) return false;
            } else {
                const Path sub{&at, members.name(i)};
                if (!fn(i, sub, into)) return false;
            }
        }
        bool more = false;
        if (!w.s.nextMember(more)) return false;
        if (!more) return true;
    }
}

bool readString(Walk& w, const Path& at, std::string& out, bool take) {
    Kind k;
    if (!w.s.kind(k)) return false;
    if (k != Kind::String) return w.typeError(kindName(k), at, "string");
    std::string_view t;
    if (!w.text(t)) return false;
    if (take) {
        // Appended to the emptied text rather than assigned: the reused record has the
        // room, and the append skips the checks an assignment makes for overlapping text.
        out.clear();
        out.append(t);
    }
    return true;
}

bool readBool(Walk& w, const Path& at, bool& out, bool take) {
    Kind k;
    if (!w.s.kind(k)) return false;
    if (k != Kind::True && k != Kind::False) return w.typeError(kindName(k), at, "bool");
    if (!w.s.literal(k == Kind::True ? "true" : "false")) return false;
    if (take) out = k == Kind::True;
    return true;
}

// Only a plain integer literal within signed 64 bits: 80.0 and 1e2 are refused.
bool readInt64(Walk& w, const Path& at, std::int64_t& out, bool take) {
    Kind k;
    if (!w.s.kind(k)) return false;
    if (k != Kind::Number) return w.typeError(kindName(k), at, "int64");
    std::string_view raw;
    if (!w.s.number(raw)) return false;
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), n);
    if (ec != std::errc() || end != raw.data() + raw.size())
        return w.typeError(fmt::format("number {}", raw), at, "int64");
    if (take) out = n;
    return true;
}

template <class T, class ReadElem>
bool readList(Walk& w, const Path& at, std::string_view type, std::vector<T>& out, bool take, ReadElem&& readElem) {
    Kind k;
    if (!w.s.kind(k)) return false;
    if (k != Kind::Array) return w.typeError(kindName(k), at, type);
    bool empty = false;
    if (!w.s.beginArray(empty)) return false;
    std::vector<T> ignored;
    std::vector<T>& items = take ? out : ignored;
    items.clear();
    if (empty) return true;
    for (;;) {
        Kind ek;
        if (!w.s.kind(ek)) return false;
        T& item = items.emplace_back();
        if (ek == Kind::Null) {
            if (!w.s.literal("null")) return false;
        } else if (!readElem(w, at, item)) {
            return false;
        }
        bool more = false;
        if (!w.s.nextElement(more)) return false;
        if (!more) return true;
    }
}

bool readStrings(Walk& w, const Path& at, std::vector<std::string>& out, bool take) {
    return readList(w, at, "[]string", out, take,
                    [](Walk& e, const Path& p, std::string& s) { return readString(e, p, s, true); });
}

// ---- serverless_config ------------------------------------------------------------------

constexpr std::size_t maxGenericDepth = 1000;

// Any JSON value, numbers as doubles; the depth is bounded before this recursion starts.
bool readGeneric(Walk& w, const Path& at, support::Value& out) {
    Kind k;
    if (!w.s.kind(k)) return false;
    switch (k) {
        case Kind::Null: return w.s.literal("null");
        case Kind::True:
        case Kind::False:
            out.v = k == Kind::True;
            return w.s.literal(k == Kind::True ? "true" : "false");
        case Kind::Number: {
            std::string_view raw;
            if (!w.s.number(raw)) return false;
            double d = 0;
            if (!http::JsonScanner::toDouble(raw, d))
                return w.fail(fmt::format("json: cannot unmarshal number {} into field {} of type float64", raw, at.str()));
            out.v = d;
            return true;
        }
        case Kind::String: {
            std::string_view t;
            if (!w.text(t)) return false;
            out.v = std::string(t);
            return true;
        }
        case Kind::Array: {
            bool empty = false;
            if (!w.s.beginArray(empty)) return false;
            auto& items = out.v.emplace<support::Value::Array>();
            if (empty) return true;
            for (bool more = true; more;) {
                if (!readGeneric(w, at, items.emplace_back()) || !w.s.nextElement(more)) return false;
            }
            return true;
        }
        case Kind::Object: {
            bool empty = false;
            if (!w.s.beginObject(empty)) return false;
            auto& members = out.v.emplace<support::Value::Object>();
            if (empty) return true;
            for (bool more = true; more;) {
                std::string_view key;
                if (!w.key(key)) return false;
                std::string name;
                if (w.repair) appendRepaired(name, key);
                else name.assign(key);
                support::Value item;
                if (!readGeneric(w, at, item)) return false;
                members.insert_or_assign(std::move(name), std::move(item));
                if (!w.s.nextMember(more)) return false;
            }
            return true;
        }
    }
    return false;
}

// The usual empty object directly; anything else is checked whole first, so that its
// depth is known before the recursive reading.
bool readConfig(Walk& w, const Path& at, std::optional<support::Value>& out, bool take) {
    Kind k;
    if (!w.s.kind(k)) return false;
    const http::JsonScanner from = w.s;
    if (k == Kind::Object) {
        bool empty = false;
        if (w.s.beginObject(empty) && empty) {
            if (take) out = support::Value{support::Value::Object{}};
            return true;
        }
        w.s = from;
    }
    std::size_t depth = 0;
    if (!w.s.value(&depth)) return false;
    if (depth > maxGenericDepth) return w.fail("json: exceeded max depth");
    w.s = from;
    support::Value value;
    if (!readGeneric(w, at, value)) return false;
    if (take) out = std::move(value);
    return true;
}

// ---- the records ------------------------------------------------------------------------
//
// The readers fill wire and domain records alike (their fields have the same names), so
// that a domain record is decoded in place, with no wire record in between.

template <class T>
T& target(T& out, std::optional<T>& spare, Into into) {
    if (into == Into::Spare) return spare.emplace();
    if (into == Into::Reset) out = T{};
    return out;
}

template <class K>
bool readAppKey(Walk& w, const Path& at, K& out, Into into) {
    static const std::array<std::string_view, 3> names{"organization", "name", "version"};
    std::optional<K> spare;
    K& k = target(out, spare, into);
    return forMembers(w, at, "AppKey", names, [&](int i, const Path& p, Into tk) {
        switch (i) {
            case 0: return readString(w, p, k.Organization, takes(tk));
            case 1: return readString(w, p, k.Name, takes(tk));
            default: return readString(w, p, k.Version, takes(tk));
        }
    });
}

template <class F>
bool readFlavor(Walk& w, const Path& at, F& out, Into into) {
    static const std::array<std::string_view, 1> names{"name"};
    std::optional<F> spare;
    F& f = target(out, spare, into);
    return forMembers(w, at, "Flavor", names,
                      [&](int, const Path& p, Into tk) { return readString(w, p, f.Name, takes(tk)); });
}

template <class R>
bool readSecurityRule(Walk& w, const Path& at, R& out) {
    static const std::array<std::string_view, 4> names{"port_range_max", "port_range_min", "protocol", "remote_cidr"};
    return forMembers(w, at, "SecurityRule", names, [&](int i, const Path& p, Into tk) {
        switch (i) {
            case 0: return readInt64(w, p, out.PortRangeMax, takes(tk));
            case 1: return readInt64(w, p, out.PortRangeMin, takes(tk));
            case 2: return readString(w, p, out.Protocol, takes(tk));
            default: return readString(w, p, out.RemoteCIDR, takes(tk));
        }
    });
}

template <class K>
bool readCloudletKey(Walk& w, const Path& at, K& out, Into into) {
    static const std::array<std::string_view, 2> names{"organization", "name"};
    std::optional<K> spare;
    K& k = target(out, spare, into);
    return forMembers(w, at, "CloudletKey", names, [&](int i, const Path& p, Into tk) {
        return readString(w, p, i == 0 ? k.Organization : k.Name, takes(tk));
    });
}

template <class K>
bool readAppInstanceKey(Walk& w, const Path& at, K& out, Into into) {
    static const std::array<std::string_view, 3> names{"organization", "name", "cloudlet_key"};
    std::optional<K> spare;
    K& k = target(out, spare, into);
    return forMembers(w, at, "AppInstanceKey", names, [&](int i, const Path& p, Into tk) {
        switch (i) {
            case 0: return readString(w, p, k.Organization, takes(tk));
            case 1: return readString(w, p, k.Name, takes(tk));
            default: return readCloudletKey(w, p, k.CloudletKey, tk);
        }
    });
}

// The list of rules: absent until read in a wire record, always there in a domain one.
std::vector<SecurityRule>& rulesOf(App& a) {
    if (!a.RequiredOutboundConnections) a.RequiredOutboundConnections.emplace();
    return *a.RequiredOutboundConnections;
}
std::vector<domain::SecurityRule>& rulesOf(domain::App& a) { return a.RequiredOutboundConnections; }

// The message of an entry, which stands among the record's members.
std::string& messageTarget(std::string& out, std::optional<std::string>& spare, Into into) {
    if (into == Into::Spare) return spare.emplace();
    if (into == Into::Reset) out.clear();
    return out;
}

template <class A>
bool readApp(Walk& w, const Path& at, A& out, std::string& message, Into into) {
    static const std::array<std::string_view, 12> names{
        "message", "key", "deployment", "image_type", "image_path",
        "allow_serverless", "defaultFlavor", "serverless_config", "deployment_generator", "deployment_manifest",
        "required_outbound_connections", "fields"};
    std::optional<A> spare;
    std::optional<std::string> spareMessage;
    A& a = target(out, spare, into);
    std::string& msg = messageTarget(message, spareMessage, into);
    return forMembers(w, at, "App", names, [&](int i, const Path& p, Into tk) {
        switch (i) {
            case 0: return readString(w, p, msg, takes(tk));
            case 1: return readAppKey(w, p, a.Key, tk);
            case 2: return readString(w, p, a.Deployment, takes(tk));
            case 3: return readString(w, p, a.ImageType, takes(tk));
            case 4: return readString(w, p, a.ImagePath, takes(tk));
            case 5: return readBool(w, p, a.AllowServerless, takes(tk));
            case 6: return readFlavor(w, p, a.DefaultFlavor, tk);
            case 7: return readConfig(w, p, a.ServerlessConfig, takes(tk));
            case 8: return readString(w, p, a.DeploymentGenerator, takes(tk));
            case 9: return readString(w, p, a.DeploymentManifest, takes(tk));
            case 10: {
                using Rules = std::remove_reference_t<decltype(rulesOf(a))>;
                Rules spareRules;
                return readList(w, p, "[]SecurityRule", takes(tk) ? rulesOf(a) : spareRules, true,
                                [](Walk& e, const Path& ep, auto& rule) { return readSecurityRule(e, ep, rule); });
            }
            default: return readStrings(w, p, a.Fields, takes(tk));
        }
    });
}

template <class A>
bool readAppInstance(Walk& w, const Path& at, A& out, std::string& message, Into into) {
    static const std::array<std::string_view, 7> names{"message", "key", "app_key", "flavor",
                                                       "state", "power_state", "fields"};
    std::optional<A> spare;
    std::optional<std::string> spareMessage;
    A& a = target(out, spare, into);
    std::string& msg = messageTarget(message, spareMessage, into);
    return forMembers(w, at, "AppInstance", names, [&](int i, const Path& p, Into tk) {
        switch (i) {
            case 0: return readString(w, p, msg, takes(tk));
            case 1: return readAppInstanceKey(w, p, a.Key, tk);
            case 2: return readAppKey(w, p, a.AppKey, tk);
            case 3: return readFlavor(w, p, a.Flavor, tk);
            case 4: return readString(w, p, a.State, takes(tk));
            case 5: return readString(w, p, a.PowerState, takes(tk));
            default: return readStrings(w, p, a.Fields, takes(tk));
        }
    });
}

// ---- one entry ------------------------------------------------------------------------

// A syntax error in the words of its reader: the line reader's for an entry of a stream,
// the decoder's for an entry given alone.
std::optional<Error> syntaxError(const http::JsonScanner& s, bool alone) {
    if (alone) return Error::make("json: " + s.message());
    return support::wrap("failed to decode JSON line", Error::make(s.message()));
}

template <class A, class Read>
bool walkEntry(Walk& w, A& record, std::string& message, Read&& read) {
    static const std::array<std::string_view, 1> names{"data"};
    const Path top{nullptr, ""};
    Kind k;
    if (!w.s.kind(k)) return false;
    if (k == Kind::Object || k == Kind::Null) {
        return forMembers(w, top, "Response", names,
                          [&](int, const Path& data, Into into) { return read(w, data, record, message, into); });
    }
    if (!w.s.value()) return false;
    return w.fail(fmt::format("json: cannot unmarshal {} into value of type Response", kindName(k)));
}

template <class A, class Read>
EntryStep readEntry(const StreamWindow& win, const char*& pos, A& record, std::string& message,
                    std::optional<Error>& err, Read&& read, bool alone = false) {
    Walk w(http::JsonScanner(pos, win.end, win.begin, win.base));
    w.s.skipSpace();
    pos = w.s.pos();
    if (w.s.atEnd()) return win.final ? EntryStep::End : EntryStep::More;
    const char* start = pos;
    const bool number = *start == '-' || (*start >= '0' && *start <= '9');
    auto failed = [&](const http::JsonScanner& s) {
        if (s.endOfInput() && !win.final) return EntryStep::More;
        err = syntaxError(s, alone);
        return EntryStep::Failed;
    };
    if (!walkEntry(w, record, message, read)) {
        if (w.s.failed()) return failed(w.s);
        // The line reader checks a whole value before it is decoded: a syntax error later in
        // the entry wins, so the rest is checked before the decoding error stands.
        http::JsonScanner again(start, win.end, win.begin, win.base);
        if (!again.value()) return failed(again);
        if (number && again.atEnd() && !win.final) return EntryStep::More;
        err = w.decodeError;
        return EntryStep::Failed;
    }
    const std::size_t used = static_cast<std::size_t>(w.s.pos() - start);
    // Bytes that are not UTF-8 are rare: the entry is then read once more, repairing.
    if (!support::validUtf8(std::string_view(start, used))) {
        Walk again(http::JsonScanner(start, win.end, win.begin, win.base), true);
        record = A{};
        message.clear();
        if (!walkEntry(again, record, message, read)) {
            err = again.s.failed() ? syntaxError(again.s, alone) : again.decodeError;
            return EntryStep::Failed;
        }
    }
    pos = w.s.pos();
    return EntryStep::Entry;
}

const auto appReader = [](Walk& w, const Path& at, auto& out, std::string& message, Into into) {
    return readApp(w, at, out, message, into);
};
const auto instanceReader = [](Walk& w, const Path& at, auto& out, std::string& message, Into into) {
    return readAppInstance(w, at, out, message, into);
};

// An entry given alone: one whole value and nothing after it.
template <class T, class Read>
Result<Response<T>> decodeAlone(std::string_view raw, Read&& read) {
    const StreamWindow win{raw.data(), raw.data() + raw.size(), 0, true};
    const char* pos = raw.data();
    Response<T> out;
    std::string message;
    std::optional<Error> err;
    switch (readEntry(win, pos, out.Data, message, err, read, true)) {
        case EntryStep::Entry: break;
        case EntryStep::Failed: return support::fail(*err);
        default: return support::fail("json: unexpected end of JSON input");
    }
    http::JsonScanner rest(pos, win.end, win.begin);
    rest.skipSpace();
    if (!rest.atEnd()) return support::fail("json: trailing content after the value");
    out.Data.Message = std::move(message);
    return out;
}

}  // namespace

EntryStep readEntryInto(const StreamWindow& w, const char*& pos, App& record, std::string& message,
                        std::optional<Error>& err) {
    return readEntry(w, pos, record, message, err, appReader);
}
EntryStep readEntryInto(const StreamWindow& w, const char*& pos, domain::App& record, std::string& message,
                        std::optional<Error>& err) {
    return readEntry(w, pos, record, message, err, appReader);
}
EntryStep readEntryInto(const StreamWindow& w, const char*& pos, AppInstance& record, std::string& message,
                        std::optional<Error>& err) {
    return readEntry(w, pos, record, message, err, instanceReader);
}
EntryStep readEntryInto(const StreamWindow& w, const char*& pos, domain::AppInstance& record, std::string& message,
                        std::optional<Error>& err) {
    return readEntry(w, pos, record, message, err, instanceReader);
}

Result<Response<App>> decodeAppResponse(std::string_view raw) { return decodeAlone<App>(raw, appReader); }

Result<Response<AppInstance>> decodeAppInstanceResponse(std::string_view raw) {
    return decodeAlone<AppInstance>(raw, instanceReader);
}

namespace {

template <class K>
void clearAppKey(K& k) {
    k.Organization.clear();
    k.Name.clear();
    k.Version.clear();
}

template <class A>
void clearApp(A& a) {
    clearAppKey(a.Key);
    a.Deployment.clear();
    a.ImageType.clear();
    a.ImagePath.clear();
    a.AllowServerless = false;
    a.DefaultFlavor.Name.clear();
    a.ServerlessConfig.reset();
    a.DeploymentGenerator.clear();
    a.DeploymentManifest.clear();
    a.Fields.clear();
}

template <class A>
void clearAppInstance(A& a) {
    a.Key.Organization.clear();
    a.Key.Name.clear();
    a.Key.CloudletKey.Organization.clear();
    a.Key.CloudletKey.Name.clear();
    clearAppKey(a.AppKey);
    a.Flavor.Name.clear();
    a.State.clear();
    a.PowerState.clear();
    a.Fields.clear();
}

}  // namespace

void clearRecord(App& record) {
    clearApp(record);
    record.Message.clear();
    record.RequiredOutboundConnections.reset();
}
void clearRecord(domain::App& record) {
    clearApp(record);
    record.RequiredOutboundConnections.clear();
}
void clearRecord(AppInstance& record) {
    clearAppInstance(record);
    record.Message.clear();
}
void clearRecord(domain::AppInstance& record) { clearAppInstance(record); }

}  // namespace orvane::platform
