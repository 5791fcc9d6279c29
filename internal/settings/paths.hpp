#pragma once
// Paths as the settings lookup names them: the --config file's format, and home paths
// made absolute and clean.

#include <optional>
#include <string>
#include <string_view>

#include "internal/support/error.hpp"

namespace orvane::settings {

enum class SettingsFormat {
    Yaml,
    Json,
    Toml,
    Dotenv
};

// The format that a --config path's extension names; none for the unsupported ones.
std::optional<SettingsFormat> formatOfPath(std::string_view path);

// The working directory; the error's text is the system's reason.
support::Result<std::string> workingDirectory();

// The path made absolute against the working directory, with ".", ".." and repeated
// separators removed.
std::string absoluteClean(std::string_view path);

// dir and name joined by one "/".
std::string joinPath(const std::string& dir, std::string_view name);

}  // namespace orvane::settings
