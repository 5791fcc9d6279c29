#pragma once
// A JSON value that keeps its members in the order received, so that a record is echoed
// back as the client sent it (re-written in the system's JSON text form).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "internal/support/error.hpp"

namespace orvane::emulator {

struct Json {
    using Array = std::vector<Json>;
    using Object = std::vector<std::pair<std::string, Json>>;
    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object> v = nullptr;

    bool isNull() const { return std::holds_alternative<std::nullptr_t>(v); }
    bool isObject() const { return std::holds_alternative<Object>(v); }
    bool isString() const { return std::holds_alternative<std::string>(v); }
    const Object& object() const { return std::get<Object>(v); }
    Object& object() { return std::get<Object>(v); }
    const std::string& string() const { return std::get<std::string>(v); }

    // The first member of that name, or nullptr (also when this is not an object).
    const Json* find(std::string_view name) const;
    Json* find(std::string_view name);
    // Sets the member in place, or appends it when missing. This must be an object.
    void set(std::string_view name, Json value);
};

// Parses one whole JSON text; trailing text is an error.
support::Result<Json> parseJson(const std::string& text);
// The compact JSON text form.
std::string writeJson(const Json& value);

// A text member of an object: "" when missing or null, an error naming `where` when the
// member holds anything other than a string.
support::Result<std::string> textMember(const Json& object, std::string_view name, std::string_view where);

}  // namespace orvane::emulator
