// The plan's summary text, the one the apply command shows before asking for confirmation.

#include "internal/core/apply/plan_text.hpp"
#include "internal/core/apply/types.hpp"

namespace orvane::apply {
namespace {

void addChanges(std::string& out, const std::vector<std::string>& changes) {
    for (const auto& c : changes) out.append("  - ").append(c).append("\n");
}

void appendInstanceLine(std::string& out, const InstanceAction& a) {
    out.append("Instance '").append(a.InstanceName).append("' on '").append(a.Target.CloudletName);
    out.append("': ").append(a.Type).append(" - ").append(a.Reason).append("\n");
    addChanges(out, a.Changes);
}

// Each old version after the new one: its instances, then the app, in the order they go.
void appendSuperseded(std::string& out, const std::vector<SupersededVersion>& versions, bool spansRegions) {
    for (const auto& v : versions) {
        for (const auto& a : v.Instances) appendInstanceLine(out, a);
        out.append("Application '").append(v.App.Desired->Name).append("' version '").append(v.App.Desired->Version);
        out.append("'");
        if (spansRegions) out.append(" in '").append(v.App.Desired->Region).append("'");
        out.append(": ").append(v.App.Type).append(" - ").append(v.App.Reason).append("\n");
    }
}

}  // namespace

std::string DeploymentPlan::GenerateSummary() const {
    std::string out;
    out.append("Plan for '").append(ConfigName).append("' (created: ").append(localRfc3339(CreatedAt));
    out.append(", dry-run: ").append(DryRun ? "true" : "false").append(")\n");
    out.append(kSummaryRule).append("\n");
    // The region is named only when the sites span several, one app in each.
    for (const auto* app : AppActions()) {
        if (app->Type == ActionNone) continue;
        out.append("Application '").append(app->Desired ? app->Desired->Name : "").append("'");
        if (SpansRegions() && app->Desired) out.append(" in '").append(app->Desired->Region).append("'");
        out.append(": ").append(app->Type).append(" - ").append(app->Reason).append("\n");
        addChanges(out, app->Changes);
    }
    for (const auto& a : InstanceActions) appendInstanceLine(out, a);
    appendSuperseded(out, Superseded, SpansRegions());
    out.append(kSummaryRule).append("\n");
    out.append("Total actions: ").append(std::to_string(TotalActions));
    out.append(", Estimated duration: ").append(support::formatDuration(EstimatedDuration)).append("\n");
    return out;
}

}  // namespace orvane::apply
