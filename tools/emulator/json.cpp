/*
 * Turns JSON text into Json trees with simdjson and writes such trees back through JsonWriter.
 * convert copies everything out of the parser, so a Json stays valid after the next parse. Objects
 * are plain vectors of pairs: order survives a round trip, lookups run from the front, and a name
 * received twice is kept twice.
 */
#include "tools/emulator/json.hpp"

#include <simdjson.h>

#include <fmt/format.h>

#include "internal/support/json_writer.hpp"

namespace orvane::emulator {
namespace {

Json convert(simdjson::dom::element e) {
    using T = simdjson::dom::element_type;
    switch (e.type()) {
        case T::OBJECT: {
            Json::Object members;
            for (auto field : simdjson::dom::object(e)) members.emplace_back(std::string(field.key), convert(field.value));
            return Json{std::move(members)};
        }
        case T::ARRAY: {
            Json::Array items;
            for (auto item : simdjson::dom::array(e)) items.push_back(convert(item));
            return Json{std::move(items)};
        }
        case T::INT64: return Json{std::int64_t(e)};
        // simdjson reports UINT64 only for numbers beyond the int64 range. As a double they can
        // lose their last digits: 18446744073709551615 becomes 2^64.
        case T::UINT64: return Json{double(std::uint64_t(e))};
        case T::DOUBLE: return Json{double(e)};
        case T::STRING: return Json{std::string(std::string_view(e))};
        case T::BOOL: return Json{bool(e)};
        case T::NULL_VALUE: return Json{};
    }
    return Json{};
}

// Visitor has one overload for each alternative of Json::v; a new alternative needs one here.
// Arrays and objects recurse.
void write(support::JsonWriter& w, const Json& j) {
    struct Visitor {
        support::JsonWriter& w;
        void operator()(std::nullptr_t) const { w.null(); }
        void operator()(bool b) const { w.boolean(b); }
        void operator()(std::int64_t n) const { w.integer(n); }
        void operator()(double d) const { w.number(d); }
        void operator()(const std::string& s) const { w.string(s); }
        void operator()(const Json::Array& a) const {
            w.beginArray();
            for (auto& item : a) write(w, item);
            w.endArray();
        }
        void operator()(const Json::Object& o) const {
            w.beginObject();
            for (auto& [name, value] : o) {
                w.key(name);
                write(w, value);
            }
            w.endObject();
        }
    };
    std::visit(Visitor{w}, j.v);
}

}  // namespace

const Json* Json::find(std::string_view name) const {
    if (!isObject()) return nullptr;
    for (auto& [k, value] : object())
        if (k == name) return &value;
    return nullptr;
}

Json* Json::find(std::string_view name) {
    return const_cast<Json*>(static_cast<const Json*>(this)->find(name));
}

// With a repeated name only the first is replaced. Appending may move the members, which leaves
// pointers from an earlier find dangling.
void Json::set(std::string_view name, Json value) {
    if (Json* m = find(name)) *m = std::move(value);
    else object().emplace_back(std::string(name), std::move(value));
}

support::Result<Json> parseJson(const std::string& text) {
    // One parser per thread: the server handles requests on a pool.
    thread_local simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (auto err = parser.parse(text).get(root)) return support::fail(simdjson::error_message(err));
    // root points into the parser's memory, which the next parse on this thread reuses, so it is
    // converted before returning.
    return convert(root);
}

std::string writeJson(const Json& value) {
    support::JsonWriter w;
    write(w, value);
    return w.take();
}

support::Result<std::string> textMember(const Json& object, std::string_view name, std::string_view where) {
    const Json* m = object.find(name);
    // Null reads like a missing member; faultFromJson calls find first where being present
    // matters.
    if (!m || m->isNull()) return std::string();
    if (!m->isString()) return support::fail(fmt::format("{}.{} must be a string", where, name));
    return m->string();
}

}  // namespace orvane::emulator
