#define TOML_HEADER_ONLY 1
// Numbers through <charconv> and no printing: the library's stream-based paths would bring
// the locale machinery into every start of the program.
#define TOML_FLOAT_CHARCONV 1
#define TOML_ENABLE_FORMATTERS 0
// The library's debug assertions abort on some broken texts (a key cut off at a line end)
// that its release build refuses cleanly; broken settings must never stop a command.
#define TOML_ASSERT(expr) static_assert(true)
#include <toml++/toml.h>

#include "internal/settings/decoded.hpp"
#include "internal/settings/toml_guard.hpp"

namespace orvane::settings {
namespace {

support::Status tomlInto(const toml::table& tbl, const std::string& prefix, Collector& out) {
    for (auto&& [key, node] : tbl) {
        std::string k = joinKey(prefix, key.str());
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

}  // namespace

support::Status decodeToml(std::string_view text, Values& out) {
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

}  // namespace orvane::settings
