#pragma once
// Whole files read within a bound: settings files, and manifests named on the command line.

#include <cstddef>
#include <string>

#include "internal/support/error.hpp"

namespace orvane::settings {

// The most that is read of a settings file.
inline constexpr std::size_t kMaxSettingsFileBytes = std::size_t{4} << 20;

// The whole content of a file of at most maxBytes (a multiple of 1 MiB); the error's text is
// the system's reason ("No such file or directory") or "file is larger than N MiB".
support::Result<std::string> readFileText(const std::string& path, std::size_t maxBytes);

}  // namespace orvane::settings
