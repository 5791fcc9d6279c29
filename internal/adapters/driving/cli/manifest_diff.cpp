/*
 * Builds and prints the block that follows a plan: a unified diff of the manifest, platform
 * against file, then the fields an update changes. printManifestDiff fetches the app, settles the
 * colour question and picks the writer, while manifestDiffText makes the text from its arguments
 * alone, which lets a test call it without a platform or a terminal. Colour is decided once, as
 * the text and the way it is written must agree.
 */
#include "internal/adapters/driving/cli/manifest_diff.hpp"

#include <unistd.h>

#include <cstdlib>

#include "internal/core/apply/planner.hpp"
#include "internal/core/apply/state_queries.hpp"
#include "internal/support/output.hpp"
#include "internal/support/unified_diff.hpp"

namespace orvane::cli {
namespace {

// Matched as a prefix, since the hashes follow it; the diff already shows this change in full.
constexpr std::string_view kManifestHashLine = "Manifest hash changed";

// Each line made safe for a terminal, then coloured by its first character.
std::string coloured(const std::string& text) {
    std::string out;
    std::string_view rest = text;
    while (!rest.empty()) {
        // Without a newline find gives npos and size() - 1 wins, so n takes the whole rest: "a\nb"
        // is cut with n = 2, then n = 1.
        const std::size_t n = std::min(rest.find('\n'), rest.size() - 1) + 1;
        const std::string_view line = rest.substr(0, n);
        rest.remove_prefix(n);
        // The headers are tested before the single signs: "--- platform" starts with '-' too and
        // would turn red instead of bold.
        const char* sgr = line.starts_with("---") || line.starts_with("+++") ? "\x1b[1m"
                          : line.starts_with('-')                            ? "\x1b[31m"
                          : line.starts_with('+')                            ? "\x1b[32m"
                          : line.starts_with("@@")                           ? "\x1b[36m"
                                                                             : nullptr;
        // Done before the colour codes go on, or they would be escaped as well.
        const std::string safe = support::terminalSafe(line.substr(0, line.ends_with('\n') ? n - 1 : n));
        out += sgr ? sgr + safe + "\x1b[0m" : safe;
        if (line.ends_with('\n')) out += '\n';
    }
    return out;
}

// Puts the prefix before each line of text. A final newline makes no extra line and a missing one
// is added.
void indented(std::string& out, std::string_view text, std::string_view prefix) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        out.append(prefix).append(text.substr(0, end)).append("\n");
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// What an update changes; a create's or a delete's words are the plan's already.
std::string fieldChanges(const apply::DeploymentPlan& plan) {
    std::string out;
    if (plan.AppAction.Type == apply::ActionUpdate)
        for (const auto& c : plan.AppAction.Changes)
            if (!c.starts_with(kManifestHashLine)) indented(out, c, "  ");
    for (const auto& a : plan.InstanceActions)
        if (a.Type == apply::ActionUpdate)
            for (const auto& c : a.Changes)
                indented(out, "instance " + a.InstanceName + " on " + a.Target.CloudletOrg + "/" + a.Target.CloudletName + ": " + c,
                         "  ");
    // The heading appears only when something is listed under it.
    return out.empty() ? out : "\nChanged fields:\n" + out;
}

// An empty NO_COLOR counts as unset.
bool colourWanted() {
    const char* noColor = std::getenv("NO_COLOR");
    return ::isatty(STDOUT_FILENO) && !(noColor && *noColor);
}

}  // namespace

std::string manifestDiffText(const std::optional<std::string>& platformManifest, const config::OrvaneConfig& cfg,
                             const apply::DeploymentPlan& plan, const std::string& manifest, bool colour) {
    std::string out;
    const std::string file = cfg.Spec.GetManifestFile();
    if (!file.empty()) {
        // An absent manifest compares as empty text, so the file's lines all show as added.
        auto diff = support::unifiedDiff(platformManifest.value_or(""), manifest, "platform", file);
        if (!diff) out = "\nManifest changes: too many lines differ to show them\n";
        else if (diff->empty()) out = "\nManifest changes: none\n";
        else out = "\nManifest changes:\n" + (colour ? coloured(*diff) : *diff);
    }
    out += fieldChanges(plan);
    return out;
}

support::Status printManifestDiff(ports::AppRepository& apps, const config::OrvaneConfig& cfg,
                                  const apply::DeploymentPlan& plan, const std::string& manifest) {
    const apply::AppState* desired = plan.AppAction.Desired.get();
    // Without a desired app there is nothing to look up, so no request is made.
    if (!desired) return {};
    const support::Context ctx = support::Context::Background().WithTimeout(apply::DefaultPlanOptions().Timeout);
    std::optional<std::string> held;
    auto app = apps.ShowApp(ctx, desired->Region, {desired->Organization, desired->Name, desired->Version});
    // Only "not found" leaves held empty; another error ends here, before anything is printed.
    if (app) held = app->DeploymentManifest;
    else if (!apply::isResourceNotFoundError(app.error())) return support::fail(app.error());
    const bool colour = colourWanted();
    const std::string text = manifestDiffText(held, cfg, plan, manifest, colour);
    if (colour) support::writeStdoutRaw(text);
    else support::writeStdout(text);
    return {};
}

}  // namespace orvane::cli
