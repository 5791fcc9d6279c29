/*
 * Turns records into compact JSON text and prints it. The record overloads fill a JsonWriter and
 * pass it on to writeJsonText, the single place where text is indented and closed with a line
 * feed. Commands check the flag's value with outputFormat before they get that far.
 */
#include "internal/adapters/driving/cli/json_output.hpp"

#include "internal/cmdline/quote.hpp"
#include "internal/support/json_indent.hpp"
#include "internal/support/output.hpp"
#include "internal/wiring/wire_json.hpp"

namespace orvane::cli {
namespace {

// An empty list still prints a document, an empty array.
template <class T>
void writeList(const std::vector<T>& records) {
    support::JsonWriter w;
    w.beginArray();
    for (const T& r : records) wiring::writeWireJson(w, r);
    w.endArray();
    writeJsonDocument(w);
}

}  // namespace

void addOutputFlag(cmdline::Command& c, std::string* target) {
    c.completeValue(c.textFlag("output", 0, target, "output format: json"), {false, {"json"}});
}

// A refusal also has json false, so callers must test refused before they read json as the choice
// of the text form.
OutputFormat outputFormat(const std::string& value) {
    if (value.empty()) return {};
    if (value == "json") return {true, std::nullopt};
    support::writeStderr("Error: invalid argument " + cmdline::quote(value) + " for \"--output\" flag: the format is json\n");
    return {false, 1};
}

void writeJsonDocument(const support::JsonWriter& w) { writeJsonText(w.str()); }

void writeJsonText(const std::string& compact) { support::writeStdout(support::indentJson(compact) + "\n"); }

void writeJsonDocument(const domain::App& app) {
    support::JsonWriter w;
    wiring::writeWireJson(w, app);
    writeJsonDocument(w);
}

void writeJsonDocument(const domain::AppInstance& inst) {
    support::JsonWriter w;
    wiring::writeWireJson(w, inst);
    writeJsonDocument(w);
}

void writeJsonDocument(const std::vector<domain::App>& apps) {
    writeList(apps);
}

void writeJsonDocument(const std::vector<domain::AppInstance>& insts) {
    writeList(insts);
}

}  // namespace orvane::cli
