/*
 * Finds settings files, decodes them and answers lookups by key. YAML, JSON, TOML and dotenv texts
 * all end as one flat map of lower-case keys, nested names joined by dots, and pass through a
 * Collector that bounds their total size. readFile loads the text and readText picks the decoder,
 * replacing the stored values only when decoding succeeds. get then looks at the flags, the
 * environment and the stored file values, in that order, so the file must be read before its
 * values can be found.
 */
#include "internal/adapters/driving/cli/settings.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <vector>

#include <yaml-cpp/yaml.h>
// Both macros have to be defined before toml.h is included, since the header reads them while it
// is compiled.
#define TOML_HEADER_ONLY 1
// The library's debug assertions abort on some broken texts (a key cut off at a line end)
// that its release build refuses cleanly; broken settings must never stop a command.
#define TOML_ASSERT(expr) static_assert(true)
#include <toml++/toml.h>

#include "internal/adapters/driving/cli/toml_guard.hpp"
#include "internal/support/json_scanner.hpp"
#include "internal/config/file_reader.hpp"
#include "internal/config/types.hpp"
#include "internal/support/lower_case.hpp"
#include "internal/support/system_file.hpp"
#include "internal/support/utf8.hpp"

namespace orvane::cli {
namespace {

// The order is the search order of findHomeSettingsFile: the first extension with a file wins.
// Some names here have no format in formatOfPath.
constexpr std::array<std::string_view, 12> kExtensions = {"json", "toml", "yaml", "yml", "properties", "props",
                                                          "prop", "hcl",  "tfvars", "dotenv", "env", "ini"};

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 127 give where char is signed.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// isspace covers the carriage return too, so dotenv lines that end in CR LF lose it here.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

using Values = std::map<std::string, std::string, std::less<>>;

// Settings files are a few lines; these bounds only stop hostile ones. Nesting is bounded
// because every decoder walks it recursively; the text kept is bounded because YAML aliases
// and long nested key paths make it grow far beyond the file's own size.
constexpr std::size_t kMaxDepth = 64;
// 16 << 20 is 16 MiB, counted over keys and values together.
constexpr std::size_t kMaxKeptBytes = 16 << 20;
// YAML aliases let a short file name a billion entries (nested mappings of aliases).
constexpr std::size_t kMaxYamlEntries = 10000;

// The decoded values, counting what they hold.
class Collector {
public:
    // Only a reference is kept, so the map must outlive the collector.
    explicit Collector(Values& out) : out_(out) {}
    // A repeated key overwrites the earlier value, but both count towards the bound. Values stored
    // before a failure stay in the map, so a caller must discard it on error.
    support::Status put(std::string key, std::string value) {
        kept_ += key.size() + value.size();
        if (kept_ > kMaxKeptBytes) return support::fail("settings: the values are too large");
        out_[std::move(key)] = std::move(value);
        return {};
    }

private:
    Values& out_;
    std::size_t kept_ = 0;
};

// A number that is no integer, as the JSON and TOML values alike keep it.
std::string doubleText(double d) {
    std::ostringstream s;
    s << d;
    return s.str();
}

support::Status tooDeep() { return support::fail("settings: nested too deeply"); }

// The prefix is already in lower case from earlier calls, so only the new part is converted:
// "server" and "Port" give "server.port".
std::string joinKey(const std::string& prefix, std::string_view key) {
    return prefix.empty() ? support::lowerCase(key) : prefix + "." + support::lowerCase(key);
}

// YAML: a mapping (or nothing) at the top; a repeated key is refused. An alias may point
// at a mapping that holds it: the depth bound ends that walk.
support::Status yamlInto(const YAML::Node& node, const std::string& prefix, Collector& out, std::size_t depth,
                         std::size_t& entries) {
    // depth counts the levels on the current path, while entries is one count shared by the whole
    // walk. Both are needed: ten aliases per level stay shallow, yet four levels already make 10 +
    // 100 + 1000 + 10000 = 11110 visits, past the bound of 10000.
    if (depth > kMaxDepth) return tooDeep();
    std::set<std::string> seen;
    for (auto it = node.begin(); it != node.end(); ++it) {
        if (++entries > kMaxYamlEntries) return support::fail("settings: too many entries once aliases are expanded");
        // The iterator hands out a temporary pair: keep copies of the two nodes.
        const YAML::Node keyNode = it->first;
        const YAML::Node v = it->second;
        if (!keyNode.IsScalar()) return support::fail("settings: a key is not a scalar");
        const std::string key = keyNode.Scalar();
        // The comparison uses the key as written, within one mapping only. "Name" and "name" both
        // pass, and the later one then replaces the earlier under "name".
        if (!seen.insert(key).second) return support::fail("settings: key \"" + key + "\" already defined");
        std::string k = joinKey(prefix, key);
        // Lists and nulls match neither branch and are dropped without an error.
        if (v.IsMap()) {
            if (auto st = yamlInto(v, k, out, depth + 1, entries); !st) return st;
        } else if (v.IsScalar()) {
            if (auto st = out.put(std::move(k), v.Scalar()); !st) return st;
        }
    }
    return {};
}

support::Status decodeYaml(std::string_view text, Values& out) {
    // yaml-cpp reports broken text by throwing, and the catch turns that into a Status. An empty
    // document is null and counts as success with no values.
    try {
        YAML::Node doc = YAML::Load(std::string(text));
        if (doc.IsNull()) return {};
        if (!doc.IsMap()) return support::fail("settings: the document is not a mapping");
        Collector collect(out);
        std::size_t entries = 0;
        return yamlInto(doc, "", collect, 0, entries);
    } catch (const std::exception& e) {
        return support::fail(std::string("settings: ") + e.what());
    }
}

// JSON: the whole document must be valid, lists included (syntax, UTF-8, no lone surrogates,
// integers within 64 bits, other numbers within a double); values are kept from nested
// objects only, not from lists.
class JsonDecoder {
public:
    // s_ and the names read through it refer to the caller's text, which must outlive the decoder.
    JsonDecoder(std::string_view text, Collector& out)
        : text_(text), s_(text.data(), text.data() + text.size(), text.data()), out_(out) {}

    support::Status document() {
        if (!support::validUtf8(text_)) return support::fail("settings: the text is not valid UTF-8");
        // The check runs on a copy of the scanner, so s_ still stands at the start for the second
        // walk. That walk can ignore the scanner's own results because the syntax has already been
        // accepted here.
        http::JsonScanner whole = s_;
        std::size_t depth = 0;
        if (!whole.value(&depth)) return syntaxError(whole);
        whole.skipSpace();
        if (!whole.atEnd()) return support::fail("settings: text after the document");
        // Lists are walked by recursion too, to check what they hold.
        if (depth > kMaxJsonDepth) return tooDeep();
        Kind k = Kind::Null;
        // Looking at the kind leaves the cursor where it is, as value asks for it again.
        s_.kind(k);
        if (k != Kind::Object) return support::fail("settings: the document is not an object");
        std::string top;
        return value(&top, 0);
    }

private:
    using Kind = http::JsonScanner::Kind;
    static constexpr std::size_t kMaxJsonDepth = 1024;

    static support::Status syntaxError(const http::JsonScanner& s) { return support::fail("settings: " + s.message()); }
    support::Status badString() { return support::fail("settings: a string holds a lone surrogate"); }
    support::Status badNumber() { return support::fail("settings: a number is out of range"); }

    // The value at the cursor, kept under *key when key is set; depth counts the objects
    // that lead to it.
    support::Status value(std::string* key, std::size_t depth) {
        // A null key means the value lies inside a list: it is still walked and checked, but
        // nothing is stored. For {"a":{"B":1}} the key grows from "" to "a" to "a.b", which is
        // stored with "1".
        Kind k = Kind::Null;
        s_.kind(k);
        bool empty = false;
        switch (k) {
        case Kind::Object:
            // Only objects outside lists are held to kMaxDepth; what lies inside lists is bounded
            // by the depth check in document().
            if (key && depth > kMaxDepth) return tooDeep();
            s_.beginObject(empty);
            for (bool more = !empty; more;) {
                std::string_view name;
                bool bad = false;
                s_.key(&name, scratch_, bad);
                if (bad) return badString();
                std::string sub;
                // The joined key is an own copy, made before the recursive call uses scratch_
                // again.
                if (key) sub = joinKey(*key, name);
                if (auto st = value(key ? &sub : nullptr, depth + 1); !st) return st;
                s_.nextMember(more);
            }
            return {};
        case Kind::Array:
            s_.beginArray(empty);
            for (bool more = !empty; more;) {
                // Passing nullptr makes the whole subtree check-only, including objects within the
                // list.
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
        case Kind::Null: s_.literal("null"); return {};
        }
        return {};
    }

    // Integers as written within 64 bits, signed or not; others as a double's shortest form.
    static std::optional<std::string> numberText(std::string_view raw) {
        // Without a point or exponent the text is an integer. 18446744073709551615 does not fit
        // the signed type but fits the unsigned one and is kept; one more fits neither and is
        // refused rather than rounded to a double.
        if (raw.find_first_of(".eE") == std::string_view::npos) {
            const char* end = raw.data() + raw.size();
            std::int64_t i = 0;
            if (auto r = std::from_chars(raw.data(), end, i); r.ec == std::errc() && r.ptr == end) return std::to_string(i);
            std::uint64_t u = 0;
            if (auto r = std::from_chars(raw.data(), end, u); r.ec == std::errc() && r.ptr == end) return std::to_string(u);
            return std::nullopt;
        }
        double d = 0;
        if (!http::JsonScanner::toDouble(raw, d)) return std::nullopt;
        return doubleText(d);
    }

    std::string_view text_;
    http::JsonScanner s_;
    Collector& out_;
    std::string scratch_;
};

support::Status decodeJson(std::string_view text, Values& out) {
    Collector collect(out);
    return JsonDecoder(text, collect).document();
}

support::Status tomlInto(const toml::table& tbl, const std::string& prefix, Collector& out) {
    for (auto&& [key, node] : tbl) {
        std::string k = joinKey(prefix, key.str());
        // st starts as success, so arrays, dates and times, which match no branch, are skipped.
        // value_exact converts nothing, so the integer 1 is stored as "1" and not taken for a
        // boolean.
        support::Status st;
        if (const auto* t = node.as_table()) st = tomlInto(*t, k, out);
        else if (auto s = node.value_exact<std::string>()) st = out.put(std::move(k), *s);
        else if (auto b = node.value_exact<bool>()) st = out.put(std::move(k), *b ? "true" : "false");
        else if (auto i = node.value_exact<int64_t>()) st = out.put(std::move(k), std::to_string(*i));
        else if (auto d = node.value_exact<double>()) st = out.put(std::move(k), doubleText(*d));
        if (!st) return st;
    }
    return {};
}

support::Status decodeToml(std::string_view text, Values& out) {
    // The depth bound is applied before parsing, because both the parser and tomlInto recurse;
    // tomlInto has no depth check of its own.
    const auto ascii = tomlInAscii(text, kMaxDepth);
    if (!ascii) return support::fail("settings: nested too deeply, or not ASCII where it must be");
    try {
        toml::table tbl = toml::parse(*ascii);
        Collector collect(out);
        return tomlInto(tbl, "", collect);
    } catch (const toml::parse_error& e) {
        return support::fail(std::string("settings: ") + std::string(e.description()));
    }
}

// KEY=VALUE lines; blank lines and # comments are skipped, "export " is allowed in front;
// values may be single-quoted (as is) or double-quoted (with \n, \t, \", \\ escapes).
support::Status decodeDotenv(std::string_view text, Values& out) {
    // Traced on the line: export Key="a\tb" # note. The front word is removed, the key is stored
    // as "key", the value becomes a, a tab and b, and the comment after the closing quote is
    // accepted.
    Collector collect(out);
    size_t lineNo = 0;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Skipped lines are counted as well, so the number in an error matches the file.
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        if (line.starts_with("export ")) line = trim(line.substr(7));
        size_t eq = line.find('=');
        auto bad = [&](std::string what) { return support::fail("settings: line " + std::to_string(lineNo) + ": " + what); };
        if (eq == std::string_view::npos) return bad("no \"=\"");
        std::string_view key = trim(line.substr(0, eq));
        if (key.empty()) return bad("no key");
        for (char c : key)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '-') return bad("bad key");
        std::string_view raw = trim(line.substr(eq + 1));
        std::string value;
        if (!raw.empty() && (raw[0] == '"' || raw[0] == '\'')) {
            char q = raw[0];
            size_t i = 1;
            bool closed = false;
            for (; i < raw.size(); ++i) {
                char c = raw[i];
                if (c == q) {
                    closed = true;
                    break;
                }
                if (q == '"' && c == '\\' && i + 1 < raw.size()) {
                    char e = raw[++i];
                    value += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
                } else {
                    value += c;
                }
            }
            if (!closed) return bad("unterminated quoted value");
            std::string_view after = trim(raw.substr(i + 1));
            if (!after.empty() && after[0] != '#') return bad("text after the quoted value");
        } else {
            // In an unquoted value a # starts a comment only after a space: "a #b" gives "a",
            // while "a#b" stays whole. With no match, npos makes substr take everything.
            size_t hash = raw.find(" #");
            value = std::string(trim(raw.substr(0, hash)));
        }
        if (auto st = collect.put(support::lowerCase(key), std::move(value)); !st) return st;
    }
    return {};
}

// Whatever exists and is not a directory counts, not only regular files.
bool isFile(const std::string& path) {
    struct stat st{};
    return support::statFile(path, st) == 0 && !S_ISDIR(st.st_mode);
}

// The root directory already ends in a slash, so adding another would give "//.orvane".
std::string joinPath(const std::string& dir, std::string_view name) {
    return dir == "/" ? "/" + std::string(name) : dir + "/" + std::string(name);
}

}  // namespace

// Only the last path component is searched, so the dot in "/etc/conf.d/orvane" does not count. The
// comparison is case-sensitive: "a.YAML" has no format.
std::optional<SettingsFormat> formatOfPath(std::string_view path) {
    std::string_view base = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    size_t dot = base.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view ext = base.substr(dot + 1);
    if (ext == "yaml" || ext == "yml") return SettingsFormat::Yaml;
    if (ext == "json") return SettingsFormat::Json;
    if (ext == "toml") return SettingsFormat::Toml;
    if (ext == "dotenv" || ext == "env") return SettingsFormat::Dotenv;
    return std::nullopt;
}

// getcwd fails with ERANGE when the buffer is too small, and the size then doubles from 4096. The
// last size tried is 2 MiB; other errors end the loop at once.
support::Result<std::string> workingDirectory() {
    std::string cwd(4096, '\0');
    while (!::getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE || cwd.size() > (1u << 20)) return support::fail(std::strerror(errno));
        cwd.resize(cwd.size() * 2);
    }
    // Cuts the buffer to the path itself; the padding zeros would otherwise remain part of the
    // string.
    cwd.resize(std::strlen(cwd.c_str()));
    return cwd;
}

// With the working directory "/srv", "a/b" is completed to "/srv/a/b" before cleaning. If the
// directory cannot be read, the path is taken from the root.
std::string absoluteClean(std::string_view path) {
    std::string full;
    if (path.empty() || path[0] != '/') {
        full = workingDirectory().value_or("");
        full += '/';
    }
    full += path;
    return config::cleanPath(full);
}

std::optional<std::string> findHomeSettingsFile(std::string_view home) {
    std::string dir = absoluteClean(home);
    for (std::string_view ext : kExtensions) {
        std::string candidate = joinPath(dir, ".orvane." + std::string(ext));
        if (isFile(candidate)) return candidate;
    }
    // The name without an extension is tried last, so a file with a listed extension wins over it.
    std::string bare = joinPath(dir, ".orvane");
    if (isFile(bare)) return bare;
    return std::nullopt;
}

support::Status Settings::readText(std::string_view text, SettingsFormat format) {
    // Decoding into a local map keeps the previous values intact when the text is refused. A good
    // text replaces them as a whole; nothing is merged.
    Values values;
    support::Status st;
    switch (format) {
        case SettingsFormat::Yaml: st = decodeYaml(text, values); break;
        case SettingsFormat::Json: st = decodeJson(text, values); break;
        case SettingsFormat::Toml: st = decodeToml(text, values); break;
        case SettingsFormat::Dotenv: st = decodeDotenv(text, values); break;
    }
    if (!st) return st;
    file_ = std::move(values);
    return {};
}

support::Result<std::string> readFileText(const std::string& path, std::size_t maxBytes) {
    auto fd = support::openForReading(path);
    if (!fd) return support::fail(std::strerror(fd.error()));
    auto text = config::readWithin(fd->get(), maxBytes);
    if (text) return std::move(*text);
    // An error code of 0 marks a file over the limit, as opposed to a failed read. The shift shows
    // whole MiB, so a limit of 1 << 20 prints as 1.
    if (text.error() == 0) return support::fail("file is larger than " + std::to_string(maxBytes >> 20) + " MiB");
    return support::fail(std::strerror(text.error()));
}

support::Status Settings::readFile(const std::string& path, SettingsFormat format) {
    auto text = readFileText(path, kMaxSettingsFileBytes);
    if (!text) return support::fail(support::wrap("settings: cannot read " + path, text.error()));
    return readText(*text, format);
}

std::optional<std::string> Settings::get(std::string_view key) const {
    // A flag counts only if it was given, but then even an empty text wins over the environment
    // and the file.
    if (auto f = flags_.find(key); f != flags_.end() && f->second && f->second->changed && f->second->text)
        return *f->second->text;
    std::string var;
    // A bound variable name replaces the derived one. Without a binding, prefix "ORVANE" and key
    // "base_url" look up ORVANE_BASE_URL; without a prefix either, the environment is not
    // consulted.
    if (auto e = env_.find(key); e != env_.end()) var = e->second;
    else if (!prefix_.empty()) var = prefix_ + "_" + upper(key);
    if (!var.empty()) {
        // A variable set to the empty string counts as unset, so the file's value can still apply.
        if (const char* v = std::getenv(var.c_str()); v && *v) return std::string(v);
    }
    // The decoders store keys in lower case, so the key must be lowered to match.
    if (auto v = file_.find(support::lowerCase(key)); v != file_.end()) return v->second;
    return std::nullopt;
}

}  // namespace orvane::cli
