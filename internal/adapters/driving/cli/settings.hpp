#pragma once
// The settings store: values bound to flags, to environment variables and to a settings file.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "internal/cmdline/command.hpp"
#include "internal/support/error.hpp"

namespace orvane::cli {

enum class SettingsFormat { Yaml, Json, Toml, Dotenv };

// The format that a --config path's extension names; none for the unsupported ones.
std::optional<SettingsFormat> formatOfPath(std::string_view path);

// The working directory; the error's text is the system's reason.
support::Result<std::string> workingDirectory();

// The path made absolute against the working directory, with ".", ".." and repeated
// separators removed.
std::string absoluteClean(std::string_view path);

// The first of .orvane.<ext> (in the fixed order of extensions), then .orvane, in the home
// directory, that exists and is not a directory; the path as it is announced.
std::optional<std::string> findHomeSettingsFile(std::string_view home);

// The most that is read of a settings file.
inline constexpr std::size_t kMaxSettingsFileBytes = std::size_t{4} << 20;

// The whole content of a file of at most maxBytes (a multiple of 1 MiB); the error's text is
// the system's reason ("No such file or directory") or "file is larger than N MiB".
support::Result<std::string> readFileText(const std::string& path, std::size_t maxBytes);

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

private:
    std::string prefix_;
    std::map<std::string, std::string, std::less<>> env_;
    std::map<std::string, const cmdline::Flag*, std::less<>> flags_;
    std::map<std::string, std::string, std::less<>> file_;  // lower-case keys, nested ones joined by "."
};

}  // namespace orvane::cli
