#pragma once
// The settings store: values bound to flags, to environment variables and to a settings file.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "internal/cmdline/command.hpp"
#include "internal/settings/paths.hpp"
#include "internal/support/error.hpp"

namespace orvane::settings {

class Settings {
public:
    // Keys without an explicit variable are looked up as PREFIX_KEY.
    void setEnvPrefix(std::string prefix) { prefix_ = std::move(prefix); }
    void bindEnv(std::string key, std::string variable) { env_[std::move(key)] = std::move(variable); }
    void bindFlag(std::string key, const cmdline::Flag* flag) { flags_[std::move(key)] = flag; }

    // Reads the whole file; on any failure nothing of it is kept.
    support::Status readFile(const std::string& path, SettingsFormat format);
    // Decodes text as if read from a file of that format.
    support::Status readText(std::string_view text, SettingsFormat format);

    // The flag when given on the command line, else the non-empty variable, else the file.
    std::optional<std::string> get(std::string_view key) const;
    // The key's flag, only when given on the command line with a non-empty value.
    std::optional<std::string> flagValue(std::string_view key) const;

private:
    std::string prefix_;
    std::map<std::string, std::string, std::less<>> env_;
    std::map<std::string, const cmdline::Flag*, std::less<>> flags_;
    std::map<std::string, std::string, std::less<>> file_;  // lower-case keys, nested ones joined by "."
};

}  // namespace orvane::settings
