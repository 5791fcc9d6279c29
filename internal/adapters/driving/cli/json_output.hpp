#pragma once
// --output json: the records as the platform's own JSON (its wire form, members as it names
// them), two-space indented, one document on standard output and nothing else there.

#include <optional>
#include <string>
#include <vector>

#include "internal/cmdline/command.hpp"
#include "internal/core/domain/types.hpp"
#include "internal/support/json_writer.hpp"

namespace orvane::cli {

// Adds --output (long form only: -o is the organization) to a command.
void addOutputFlag(cmdline::Command& c, std::string* target);

// Whether value asks for JSON. Empty is the text form; any other value than "json" is
// refused with a line on standard error, and then the status is 1.
struct OutputFormat {
    bool json = false;
    std::optional<int> refused;
};
OutputFormat outputFormat(const std::string& value);

// One document on standard output: the record, or an array of them.
void writeJsonDocument(const domain::App& app);
void writeJsonDocument(const domain::AppInstance& inst);
void writeJsonDocument(const std::vector<domain::App>& apps);
void writeJsonDocument(const std::vector<domain::AppInstance>& insts);

// A document that a command wrote with w (or its compact text), indented, with a closing line feed.
void writeJsonDocument(const support::JsonWriter& w);
void writeJsonText(const std::string& compact);

}  // namespace orvane::cli
