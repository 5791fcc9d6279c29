#pragma once
// The deployment file of a run of apply or destroy: found, read, checked and announced.

#include <string>

#include "internal/config/parser.hpp"

namespace orvane::cli {

// Makes the path absolute, fails with "configuration file not found: <path>" when nothing is
// there, prints the loading line, parses and validates, and prints the loaded line.
support::Result<config::ParsedFile> loadConfiguration(const std::string& configPath);

}  // namespace orvane::cli
