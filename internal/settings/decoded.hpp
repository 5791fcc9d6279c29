#pragma once
// What every settings decoder shares: the values it yields and the bounds that stop hostile
// files. Settings files are a few lines; these bounds only stop hostile ones.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "internal/support/error.hpp"

namespace orvane::settings {

// Lower-case keys, nested ones joined by ".".
using Values = std::map<std::string, std::string, std::less<>>;

// Nesting is bounded because the decoders walk it recursively; the text kept is bounded
// because YAML aliases and long nested key paths make it grow far beyond the file's own size.
inline constexpr std::size_t kMaxDepth = 64;
inline constexpr std::size_t kMaxKeptBytes = 16 << 20;
// YAML aliases let a short file name a billion entries (nested mappings of aliases).
inline constexpr std::size_t kMaxYamlEntries = 10000;

// The decoded values, counting what they hold.
class Collector {
public:
    explicit Collector(Values& out) : out_(out) {}
    support::Status put(std::string key, std::string value);

private:
    Values& out_;
    std::size_t kept_ = 0;
};

support::Status tooDeep();

// key lower-cased, below prefix when there is one.
std::string joinKey(const std::string& prefix, std::string_view key);

// A number that is no integer, as the JSON and TOML values alike keep it.
std::string doubleText(double d);

// The four formats, into out, which the caller drops when the text fails.
support::Status decodeYaml(std::string_view text, Values& out);
support::Status decodeJson(std::string_view text, Values& out);
support::Status decodeToml(std::string_view text, Values& out);
support::Status decodeDotenv(std::string_view text, Values& out);

}  // namespace orvane::settings
