#include "internal/adapters/driving/cli/json_output.hpp"

#include "internal/adapters/driven/orvane/client.hpp"
#include "internal/cmdline/quote.hpp"
#include "internal/support/json_indent.hpp"
#include "internal/support/output.hpp"

namespace orvane::cli {
namespace {

template <class T, class Convert>
void writeList(const std::vector<T>& records, Convert toWire) {
    support::JsonWriter w;
    w.beginArray();
    for (const T& r : records) platform::writeJson(w, toWire(r));
    w.endArray();
    writeJsonDocument(w);
}

}  // namespace

void addOutputFlag(cmdline::Command& c, std::string* target) {
    c.completeValue(c.textFlag("output", 0, target, "output format: json"), {false, {"json"}});
}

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
    platform::writeJson(w, platform::toAPIApp(app));
    writeJsonDocument(w);
}

void writeJsonDocument(const domain::AppInstance& inst) {
    support::JsonWriter w;
    platform::writeJson(w, platform::ToAPIAppInstance(inst));
    writeJsonDocument(w);
}

void writeJsonDocument(const std::vector<domain::App>& apps) {
    writeList(apps, [](const domain::App& a) { return platform::toAPIApp(a); });
}

void writeJsonDocument(const std::vector<domain::AppInstance>& insts) {
    writeList(insts, [](const domain::AppInstance& i) { return platform::ToAPIAppInstance(i); });
}

}  // namespace orvane::cli
