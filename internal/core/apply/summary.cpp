// The plan's summary text, the one the apply command shows before asking for confirmation.

#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "internal/core/apply/types.hpp"

namespace orvane::apply {
namespace {

// RFC 3339 to the second in the local zone; "Z" exactly when the offset is zero.
std::string localRfc3339(TimePoint t) {
    const time_t secs = static_cast<time_t>(
        std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
    struct tm tm {};
    if (localtime_r(&secs, &tm) == nullptr) gmtime_r(&secs, &tm);
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string out(buf, static_cast<std::size_t>(n));
    if (tm.tm_gmtoff == 0) return out + "Z";
    // Seconds of an old local mean time offset are dropped, not rounded.
    const long offsetMinutes = tm.tm_gmtoff / 60;
    const long abs = std::labs(offsetMinutes);
    n = std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offsetMinutes < 0 ? '-' : '+', abs / 60, abs % 60);
    return out.append(buf, static_cast<std::size_t>(n));
}

void addChanges(std::string& out, const std::vector<std::string>& changes) {
    for (const auto& c : changes) out.append("  - ").append(c).append("\n");
}

const std::string kSeparator(50, '-');

}  // namespace

std::string DeploymentPlan::GenerateSummary() const {
    std::string out;
    out.append("Plan for '").append(ConfigName).append("' (created: ").append(localRfc3339(CreatedAt));
    out.append(", dry-run: ").append(DryRun ? "true" : "false").append(")\n");
    out.append(kSeparator).append("\n");
    if (AppAction.Type != ActionNone) {
        const std::string name = AppAction.Desired ? AppAction.Desired->Name : "";
        out.append("Application '").append(name).append("': ").append(AppAction.Type);
        out.append(" - ").append(AppAction.Reason).append("\n");
        addChanges(out, AppAction.Changes);
    }
    for (const auto& a : InstanceActions) {
        out.append("Instance '").append(a.InstanceName).append("' on '").append(a.Target.CloudletName);
        out.append("': ").append(a.Type).append(" - ").append(a.Reason).append("\n");
        addChanges(out, a.Changes);
    }
    out.append(kSeparator).append("\n");
    out.append("Total actions: ").append(std::to_string(TotalActions));
    out.append(", Estimated duration: ").append(support::formatDuration(EstimatedDuration)).append("\n");
    return out;
}

}  // namespace orvane::apply
