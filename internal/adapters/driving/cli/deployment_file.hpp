#pragma once
// The deployment file of a run of apply or destroy: found, read, checked and announced.

#include <string>

#include "internal/config/parser.hpp"

namespace orvane::cli {

// The path that names standard input.
inline constexpr std::string_view kStdinFile = "-";

// Makes the path absolute, fails with "configuration file not found: <path>" when nothing is
// there, prints the loading line, parses and validates, and prints the loaded line. "-" reads
// standard input; a relative manifest path of standard input or of a pipe resolves against the
// working directory.
support::Result<config::ParsedFile> loadConfiguration(const std::string& configPath);

}  // namespace orvane::cli
