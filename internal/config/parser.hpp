#pragma once
// Reads a deployment file into its records and reads the manifest file it names.

#include <memory>
#include <string>

#include "internal/config/types.hpp"

namespace orvane::config {

struct ParsedFile {
    std::unique_ptr<OrvaneConfig> config;  // validated, manifest path resolved
    std::string manifest;                  // the manifest file's whole text, or empty when none is named
};

class Parser {
public:
    virtual ~Parser() = default;
    virtual support::Result<ParsedFile> ParseFile(const std::string& filename) const = 0;
    // "configuration cannot be nil" for a null config, else config->Validate().
    virtual Status Validate(const OrvaneConfig* config) const = 0;
};

// Holds no state; one value serves any number of files.
class ConfigParser final : public Parser {
public:
    support::Result<ParsedFile> ParseFile(const std::string& filename) const override;
    // A deployment file read elsewhere (standard input, a pipe), named `name` in errors; a
    // relative manifest path resolves against manifestDir.
    support::Result<ParsedFile> ParseData(const std::string& data, const std::string& name,
                                          const std::string& manifestDir) const;
    Status Validate(const OrvaneConfig* config) const override;
};

// The YAML step alone, for tests and fuzzing: data decoded into a new configuration.
support::Result<std::unique_ptr<OrvaneConfig>> parseYAMLOnly(std::string_view data);

}  // namespace orvane::config
