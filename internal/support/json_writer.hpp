#pragma once
// The system's JSON text form: compact, members in the order written, fixed escapes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/support/value.hpp"

namespace orvane::support {

// Appends s as a JSON string (quotes included): \" \\ \b \f \n \r \t, other controls as
// \u00xx, < > & as \u003c \u003e \u0026, U+2028/U+2029 escaped, each byte that is not
// part of valid UTF-8 as its own \ufffd, everything else raw.
void appendJsonString(std::string& out, std::string_view s);

class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);
    JsonWriter& string(std::string_view s);
    JsonWriter& integer(std::int64_t n);
    JsonWriter& boolean(bool b);
    JsonWriter& null();
    // A 64-bit float in the shortest form that reads back the same.
    JsonWriter& number(double d);
    // A generic value; object members come out sorted by name.
    JsonWriter& value(const Value& v);
    JsonWriter& stringList(const std::vector<std::string>& items);

    const std::string& str() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void separate();
    std::string out_;
    std::vector<bool> first_;  // per open container: nothing written in it yet
    bool afterKey_ = false;
};

}  // namespace orvane::support
