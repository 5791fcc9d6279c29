#include "internal/adapters/driven/orvane/types.hpp"

#include <simdjson.h>

#include <array>
#include <charconv>

#include <fmt/core.h>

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

// Letters without regard to case, including the two non-ASCII letters that fold to ASCII
// ones (KELVIN SIGN to k, LATIN SMALL LETTER LONG S to s).
bool equalFold(std::string_view key, std::string_view name) {
    std::size_t i = 0;
    for (char n : name) {
        if (i >= key.size()) return false;
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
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

// Runs fn(index, value, path, take) for each member of the object that a record names.
// The value is an object or null (null: nothing to do).
template <std::size_t N, class Fn>
Status forMembers(od::value v, const Path& at, std::string_view type, const std::array<std::string_view, N>& names,
                  Fn&& fn) {
    json_type t;
    if (auto e = v.type().get(t)) return parseError(e);
    if (t == json_type::null) return {};
    if (t != json_type::object) return typeError(kindName(t), at, type);
    od::object obj;
    if (auto e = v.get_object().get(obj)) return parseError(e);
    Members<N> members(names);
    for (auto fieldResult : obj) {
        od::field field;
        if (auto e = std::move(fieldResult).get(field)) return parseError(e);
        std::string_view key;
        if (auto e = field.unescaped_key().get(key)) return parseError(e);
        bool take = false;
        int i = members.match(key, take);
        if (i < 0) continue;  // unknown members are skipped whole
        od::value val = field.value();
        bool isNull = false;
        if (auto e = val.is_null().get(isNull)) return parseError(e);
        if (isNull) continue;
        Path sub{&at, members.name(i)};
        if (auto st = fn(i, val, sub, take); !st) return st;
    }
    return {};
}

Status readString(od::value v, const Path& at, std::string& out, bool take) {
    json_type t;
    if (auto e = v.type().get(t)) return parseError(e);
    if (t != json_type::string) return typeError(kindName(t), at, "string");
    std::string_view s;
    if (auto e = v.get_string().get(s)) return parseError(e);
    if (take) out.assign(s);
    return {};
}

Status readBool(od::value v, const Path& at, bool& out, bool take) {
    json_type t;
    if (auto e = v.type().get(t)) return parseError(e);
    if (t != json_type::boolean) return typeError(kindName(t), at, "bool");
    bool b = false;
    if (auto e = v.get_bool().get(b)) return parseError(e);
    if (take) out = b;
    return {};
}

// Only a plain integer literal within signed 64 bits: 80.0 and 1e2 are refused.
Status readInt64(od::value v, const Path& at, std::int64_t& out, bool take) {
    json_type t;
    if (auto e = v.type().get(t)) return parseError(e);
    if (t != json_type::number) return typeError(kindName(t), at, "int64");
    std::string_view raw = v.raw_json_token();
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\n' || raw.back() == '\r'))
        raw.remove_suffix(1);
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), n);
    if (ec != std::errc() || end != raw.data() + raw.size())
        return typeError(fmt::format("number {}", raw), at, "int64");
    if (take) out = n;
    return {};
}

template <class T, class ReadElem>
Status readList(od::value v, const Path& at, std::string_view type, std::vector<T>& out, bool take,
                ReadElem&& readElem) {
    json_type t;
    if (auto e = v.type().get(t)) return parseError(e);
    if (t != json_type::array) return typeError(kindName(t), at, type);
    od::array arr;
    if (auto e = v.get_array().get(arr)) return parseError(e);
    std::vector<T> items;
    for (auto elemResult : arr) {
        od::value elem;
        if (auto e = std::move(elemResult).get(elem)) return parseError(e);
        T item{};
        bool isNull = false;
        if (auto e = elem.is_null().get(isNull)) return parseError(e);
        if (!isNull) {
            if (auto st = readElem(elem, at, item); !st) return st;
        }
        items.push_back(std::move(item));
    }
    if (take) out = std::move(items);
    return {};
}

Status readStrings(od::value v, const Path& at, std::vector<std::string>& out, bool take) {
    return readList(v, at, "[]string", out, take,
                    [](od::value e, const Path& p, std::string& s) { return readString(e, p, s, true); });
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

// Each record reader decodes into a fresh value and assigns it when take is set, so that
// a member that loses to another spelling is still checked.

Status readAppKey(od::value v, const Path& at, AppKey& out, bool take) {
    static const std::array<std::string_view, 3> names{"organization", "name", "version"};
    AppKey k;
    auto st = forMembers(v, at, "AppKey", names, [&](int i, od::value val, const Path& p, bool tk) {
        switch (i) {
        case 0: return readString(val, p, k.Organization, tk);
        case 1: return readString(val, p, k.Name, tk);
        default: return readString(val, p, k.Version, tk);
        }
    });
    if (st && take) out = std::move(k);
    return st;
}

Status readFlavor(od::value v, const Path& at, Flavor& out, bool take) {
    static const std::array<std::string_view, 1> names{"name"};
    Flavor f;
    auto st = forMembers(v, at, "Flavor", names,
                         [&](int, od::value val, const Path& p, bool tk) { return readString(val, p, f.Name, tk); });
    if (st && take) out = std::move(f);
    return st;
}

Status readSecurityRule(od::value v, const Path& at, SecurityRule& out) {
    static const std::array<std::string_view, 4> names{"port_range_max", "port_range_min", "protocol", "remote_cidr"};
    return forMembers(v, at, "SecurityRule", names, [&](int i, od::value val, const Path& p, bool tk) {
        switch (i) {
        case 0: return readInt64(val, p, out.PortRangeMax, tk);
        case 1: return readInt64(val, p, out.PortRangeMin, tk);
        case 2: return readString(val, p, out.Protocol, tk);
        default: return readString(val, p, out.RemoteCIDR, tk);
        }
    });
}

Status readCloudletKey(od::value v, const Path& at, CloudletKey& out, bool take) {
    static const std::array<std::string_view, 2> names{"organization", "name"};
    CloudletKey k;
    auto st = forMembers(v, at, "CloudletKey", names, [&](int i, od::value val, const Path& p, bool tk) {
        return readString(val, p, i == 0 ? k.Organization : k.Name, tk);
    });
    if (st && take) out = std::move(k);
    return st;
}

Status readAppInstanceKey(od::value v, const Path& at, AppInstanceKey& out, bool take) {
    static const std::array<std::string_view, 3> names{"organization", "name", "cloudlet_key"};
    AppInstanceKey k;
    auto st = forMembers(v, at, "AppInstanceKey", names, [&](int i, od::value val, const Path& p, bool tk) {
        switch (i) {
        case 0: return readString(val, p, k.Organization, tk);
        case 1: return readString(val, p, k.Name, tk);
        default: return readCloudletKey(val, p, k.CloudletKey, tk);
        }
    });
    if (st && take) out = std::move(k);
    return st;
}

Status readApp(od::value v, const Path& at, App& out, bool take) {
    static const std::array<std::string_view, 12> names{
        "message",           "key",  "deployment",           "image_type",          "image_path",
        "allow_serverless",  "defaultFlavor", "serverless_config", "deployment_generator", "deployment_manifest",
        "required_outbound_connections", "fields"};
    App a;
    auto st = forMembers(v, at, "App", names, [&](int i, od::value val, const Path& p, bool tk) -> Status {
        switch (i) {
        case 0: return readString(val, p, a.Message, tk);
        case 1: return readAppKey(val, p, a.Key, tk);
        case 2: return readString(val, p, a.Deployment, tk);
        case 3: return readString(val, p, a.ImageType, tk);
        case 4: return readString(val, p, a.ImagePath, tk);
        case 5: return readBool(val, p, a.AllowServerless, tk);
        case 6: return readFlavor(val, p, a.DefaultFlavor, tk);
        case 7: {
            auto g = readGeneric(val, p, 0);
            if (!g) return std::unexpected(g.error());
            if (tk) a.ServerlessConfig = std::move(*g);
            return {};
        }
        case 8: return readString(val, p, a.DeploymentGenerator, tk);
        case 9: return readString(val, p, a.DeploymentManifest, tk);
        case 10: {
            std::vector<SecurityRule> rules;
            auto r = readList(val, p, "[]SecurityRule", rules, true,
                              [](od::value e, const Path& ep, SecurityRule& rule) { return readSecurityRule(e, ep, rule); });
            if (!r) return r;
            if (tk) a.RequiredOutboundConnections = std::move(rules);
            return {};
        }
        default: return readStrings(val, p, a.Fields, tk);
        }
    });
    if (st && take) out = std::move(a);
    return st;
}

Status readAppInstance(od::value v, const Path& at, AppInstance& out, bool take) {
    static const std::array<std::string_view, 7> names{"message", "key",         "app_key", "flavor",
                                                       "state",   "power_state", "fields"};
    AppInstance a;
    auto st = forMembers(v, at, "AppInstance", names, [&](int i, od::value val, const Path& p, bool tk) -> Status {
        switch (i) {
        case 0: return readString(val, p, a.Message, tk);
        case 1: return readAppInstanceKey(val, p, a.Key, tk);
        case 2: return readAppKey(val, p, a.AppKey, tk);
        case 3: return readFlavor(val, p, a.Flavor, tk);
        case 4: return readString(val, p, a.State, tk);
        case 5: return readString(val, p, a.PowerState, tk);
        default: return readStrings(val, p, a.Fields, tk);
        }
    });
    if (st && take) out = std::move(a);
    return st;
}

// The entry's text must be one whole JSON value (as the line reader delivers it). It is
// copied into a padded buffer of this thread, reused from entry to entry.
template <class T, class Read>
Result<Response<T>> decodeEntry(std::string_view raw, Read&& read) {
    while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t' || raw.front() == '\n' || raw.front() == '\r'))
        raw.remove_prefix(1);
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
    thread_local simdjson::ondemand::parser parser;
    thread_local std::string buf;
    buf.reserve(raw.size() + simdjson::SIMDJSON_PADDING);
    buf.assign(raw);
    od::document doc;
    if (auto e = parser.iterate(buf.data(), buf.size(), buf.capacity()).get(doc)) return parseError(e);
    od::object obj;
    if (auto e = doc.get_object().get(obj)) return parseError(e);
    static const std::array<std::string_view, 1> names{"data"};
    Members<1> members(names);
    const Path top{nullptr, ""};
    for (auto fieldResult : obj) {
        od::field field;
        if (auto e = std::move(fieldResult).get(field)) return parseError(e);
        std::string_view key;
        if (auto e = field.unescaped_key().get(key)) return parseError(e);
        bool take = false;
        if (members.match(key, take) < 0) continue;
        od::value val = field.value();
        bool isNull = false;
        if (auto e = val.is_null().get(isNull)) return parseError(e);
        if (isNull) continue;
        const Path data{&top, "data"};
        if (auto st = read(val, data, out.Data, take); !st) return std::unexpected(st.error());
    }
    return out;
}

}  // namespace

Result<Response<App>> decodeAppResponse(std::string_view raw) { return decodeEntry<App>(raw, readApp); }

Result<Response<AppInstance>> decodeAppInstanceResponse(std::string_view raw) {
    return decodeEntry<AppInstance>(raw, readAppInstance);
}

}  // namespace orvane::platform
