#pragma once
// A generic JSON-shaped value, for data passed through unchanged (serverless_config).

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace orvane::support {

struct Value {
    using Array = std::vector<Value>;
    using Object = std::map<std::string, Value>;  // sorted by name, as it is written and shown
    std::variant<std::nullptr_t, bool, double, std::string, Array, Object> v = nullptr;

    bool operator==(const Value&) const = default;
};

}  // namespace orvane::support
