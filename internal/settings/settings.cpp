/*
 * Fills the settings store and answers lookups across its three sources. Reading decodes into a
 * new map that takes the old one's place only on success; get() then asks the bound flag, the
 * environment and that map in turn. Flags are read through their pointers at each lookup, so they
 * must stay alive as long as the store is asked.
 */
#include "internal/settings/settings.hpp"

#include <cctype>
#include <cstdlib>

#include "internal/settings/decoded.hpp"
#include "internal/settings/read_file.hpp"
#include "internal/support/lower_case.hpp"

namespace orvane::settings {
namespace {

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

support::Status Settings::readText(std::string_view text, SettingsFormat format) {
    Values values;
    support::Status st;
    switch (format) {
        case SettingsFormat::Yaml: st = decodeYaml(text, values); break;
        case SettingsFormat::Json: st = decodeJson(text, values); break;
        case SettingsFormat::Toml: st = decodeToml(text, values); break;
        case SettingsFormat::Dotenv: st = decodeDotenv(text, values); break;
    }
    if (!st) return st;
    // Replaces the earlier file values as a whole; two reads are not merged.
    file_ = std::move(values);
    return {};
}

support::Status Settings::readFile(const std::string& path, SettingsFormat format) {
    auto text = readFileText(path, kMaxSettingsFileBytes);
    if (!text) return support::fail(support::wrap("settings: cannot read " + path, text.error()));
    return readText(*text, format);
}

std::optional<std::string> Settings::flagValue(std::string_view key) const {
    auto f = flags_.find(key);
    // Unlike get(), this treats an empty flag as not given.
    if (f == flags_.end() || !f->second || !f->second->changed || !f->second->text || f->second->text->empty())
        return std::nullopt;
    return *f->second->text;
}

std::optional<std::string> Settings::get(std::string_view key) const {
    if (auto f = flags_.find(key); f != flags_.end() && f->second && f->second->changed && f->second->text)
        return *f->second->text;
    std::string var;
    // An explicit binding replaces the prefixed name, not adds to it. With prefix "ORVANE",
    // "base_url" becomes ORVANE_BASE_URL.
    if (auto e = env_.find(key); e != env_.end()) var = e->second;
    else if (!prefix_.empty()) var = prefix_ + "_" + upper(key);
    if (!var.empty()) {
        if (const char* v = std::getenv(var.c_str()); v && *v) return std::string(v);
    }
    // Only the file lookup ignores case; flags and bound variables are matched by the key exactly
    // as it was bound.
    if (auto v = file_.find(support::lowerCase(key)); v != file_.end()) return v->second;
    return std::nullopt;
}

}  // namespace orvane::settings
