// The apply command: loads a deployment file, plans against the platform's current state, asks
// for the go-ahead and has the resource manager carry the plan out.

#include <optional>
#include <string>

#include <fmt/format.h>

#include "internal/adapters/driving/cli/apply_client.hpp"
#include "internal/adapters/driving/cli/commands.hpp"
#include "internal/adapters/driving/cli/confirm.hpp"
#include "internal/adapters/driving/cli/counted_platform.hpp"
#include "internal/adapters/driving/cli/deployment_file.hpp"
#include "internal/adapters/driving/cli/interrupt.hpp"
#include "internal/adapters/driving/cli/json_report.hpp"
#include "internal/adapters/driving/cli/manifest_diff.hpp"
#include "internal/adapters/driving/cli/plan_block.hpp"
#include "internal/adapters/driving/cli/run_end.hpp"
#include "internal/core/apply/manager.hpp"
#include "internal/core/apply/planner.hpp"
#include "internal/support/duration.hpp"
#include "internal/support/logger.hpp"
#include "internal/support/output.hpp"

namespace orvane::cli {
namespace {

// One line per completed action; the app's name their region when the sites span several.
void printReport(const apply::ExecutionResult& result) {
    const bool regions = result.Plan && result.Plan->SpansRegions();
    std::string out = "\n✅ Deployment completed successfully in " + support::formatDuration(result.Duration) + "\n";
    if (!result.CompletedActions.empty()) {
        out += "\nCompleted actions:\n";
        for (const auto& a : result.CompletedActions) {
            out += "   ✅ " + a.Type + " " + a.Target;
            if (regions && !a.Instance) out += " in " + a.Region;
            out += "\n";
        }
    }
    support::writeStdout(out);
}

// What an interrupted run leaves behind, as far as the rollback tells.
std::string rollbackNote(const apply::ExecutionResult& r, const std::optional<std::vector<std::string>>& remaining) {
    if (r.RollbackPerformed && r.RollbackSuccess) return "Rolled back: nothing this run created is left on the platform";
    if (remaining && !remaining->empty())
        return "Rollback failed: these may be left on the platform: " + joined(*remaining);
    for (const auto& a : r.CompletedActions)
        if (a.Type == apply::ActionCreate) return "Rollback failed: what this run created may be left on the platform";
    return "Nothing was created on the platform by this run";
}

// What the rollback put back, and by key what it could neither remove (unless the caller names
// that already) nor put back; empty when no rollback ran or it had nothing to say.
std::string restoreNote(const apply::ExecutionResult& r, bool namesLeft = true) {
    if (!r.Rollback) return {};
    std::string out;
    auto add = [&out](std::string_view heading, const std::vector<std::string>& items) {
        if (items.empty()) return;
        if (!out.empty()) out += "\n";
        out.append(heading).append(joined(items));
    };
    add("Restored: ", r.Rollback->Restored);
    if (namesLeft) add("Not removed, may be left on the platform: ", r.Rollback->NotRemoved);
    add("Not restored, may be missing from the platform: ", r.Rollback->NotRestored);
    return out;
}

std::string lines(std::string a, const std::string& b) {
    if (a.empty() || b.empty()) return a + b;
    return a + "\n" + b;
}

// Whether the plan is to be carried out: never after a dry run or when nothing would change;
// otherwise after the estimate, once approved by the flag or at the prompt. An error when
// nobody could answer.
support::Result<bool> goesAhead(const apply::DeploymentPlan& plan, bool isDryRun, bool autoApprove) {
    if (isDryRun) {
        support::writeStdout(kDryRunDone);
        return false;
    }
    if (plan.TotalActions == 0) {
        support::writeStdout("\n✅ No changes needed. Resources are already in desired state.\n");
        return false;
    }
    support::writeStdout(fmt::format("\nThis will perform {} actions. Estimated time: {}\n", plan.TotalActions,
                                     support::formatDuration(plan.EstimatedDuration)));
    if (autoApprove) return true;
    auto approved = confirmDeployment();
    if (approved && !*approved) support::writeStdout("Deployment cancelled.\n");
    return approved;
}

// With --wait the estimate holds the wait for the instances the run creates, at its longest.
void countHealthWait(apply::DeploymentPlan& plan, support::Duration timeout) {
    if (plan.InstanceActions.empty() || plan.TotalActions == 0) return;
    plan.EstimatedDuration += timeout;
    plan.Summary = plan.GenerateSummary();
}

// The resource manager carries the plan out and the completed actions are reported; the first
// signal cancels the run, which rolls back, instead of ending the process.
RunEnd deploy(const wiring::Repositories& client, const std::shared_ptr<support::Logger>& logger,
              InterruptGuard& interrupts, const support::Context& deployment,
              std::shared_ptr<const apply::DeploymentPlan> plan, const config::ParsedFile& parsed,
              std::optional<support::Duration> wait, const ScriptMode& mode, JsonReport& report) {
    support::writeStdout("\n🚀 Starting deployment...\n");
    auto watcher = [&interrupts](const std::vector<std::string>& left, const std::vector<std::string>& missing) {
        interrupts.rollbackLeft(left, missing);
    };
    auto gate = [n = mode.parallelism](apply::ResourceManagerOptions& o) { o.StrategyConfig.MaxInFlight = n; };
    std::vector<apply::ResourceManagerOption> options{apply::WithLogger(logger), apply::WithRollbackWatcher(watcher), gate};
    if (wait) options.push_back(apply::WithHealthWait(*wait));
    auto counted = std::make_shared<CountedPlatform>(client.apps, client.instances);
    interrupts.countInFlight([counted] { return counted->inFlight(); });
    interrupts.cutAfterGrace(counted);
    auto manager = apply::NewResourceManager(counted, counted, std::move(options));
    interrupts.deploymentStarted();
    apply::Applied applied = manager->ApplyDeployment(deployment, std::move(plan), *parsed.config, parsed.manifest);
    report.result(applied.result);
    if (int sig = interrupts.interruptedBy(); sig != 0 && applied.error)
        return {exitStatusFor(sig), support::Error::make("deployment interrupted"),
                lines(rollbackNote(applied.result, interrupts.rollbackRemaining()), restoreNote(applied.result, false))};
    if (applied.error) return {1, support::wrap("deployment failed", *applied.error), restoreNote(applied.result)};
    printReport(applied.result);
    return {};
}

// wait: --wait's time-out; none without --wait. timeout: --timeout's, for a rolling release.
RunEnd runApply(const settings::Settings& settings, const std::string& configPath, bool isDryRun, bool autoApprove,
                std::optional<support::Duration> wait, support::Duration timeout, const ScriptMode& mode,
                JsonReport& report) {
    // Made first: from here on no other thread exists without the signals blocked.
    support::Context deployment = support::Context::Background().WithCancel();
    InterruptGuard interrupts(deployment);

    auto parsed = loadConfiguration(configPath);
    if (!parsed) return failed(parsed.error());
    // A rolling release waits for each batch to be ready, --wait or not: --timeout bounds each.
    if (!wait && parsed->config->Spec.GetDeploymentStrategy() == config::StrategyRolling) wait = timeout;

    auto logger = std::make_shared<support::StdLogger>();
    auto client = makeClient(settings, logger, mode.quiet);
    if (!client) return {1, std::nullopt, {}};  // the logger has said why

    auto planner = apply::NewPlanner(client->apps, client->instances);
    support::writeStdout("🔍 Analyzing current state and generating deployment plan...\n");
    apply::PlanOptions opts = apply::DefaultPlanOptions();
    opts.DryRun = isDryRun;
    opts.MaxInFlight = mode.parallelism;
    apply::Planned planned = planner->PlanWithOptions(support::Context::Background(), *parsed->config, opts, parsed->manifest);
    if (planned.error) return failed("failed to generate deployment plan", *planned.error);
    if (wait) countHealthWait(*planned.result.Plan, *wait);
    const apply::DeploymentPlan& plan = *planned.result.Plan;
    printPlan("Deployment Plan", plan.Summary, planned.result.Warnings);
    report.plan(plan, planned.result.Warnings);
    if (mode.diff) {
        if (auto shown = printManifestDiff(*client->apps, *parsed->config, plan, parsed->manifest); !shown)
            return failed("failed to show the manifest's changes", shown.error());
    }
    auto ahead = goesAhead(plan, isDryRun, autoApprove);
    if (!ahead) return failed(ahead.error());
    if (!*ahead) return {successStatus(mode, isDryRun, plan.TotalActions > 0), std::nullopt, {}};
    return deploy(*client, logger, interrupts, deployment, planned.result.Plan, *parsed, wait, mode, report);
}

}  // namespace

std::unique_ptr<cmdline::Command> newApplyCommand(Run& run) {
    auto c = std::make_unique<cmdline::Command>(
        "apply", "Deploy Orvane applications from configuration files",
        "Deploy Orvane applications and their instances from YAML configuration files.\n"
        "This command reads a configuration file, analyzes the current state, and applies\n"
        "the necessary changes to deploy your applications across multiple cloudlets.");
    Options& o = run.opt;
    c->completeValue(c->textFlag("file", 'f', &o.configFile, "configuration file path (required)"), {true, {}});
    c->boolFlag("dry-run", 0, &o.dryRun, "preview changes without applying them");
    c->boolFlag("auto-approve", 0, &o.autoApprove, "automatically approve the deployment plan");
    c->boolFlag("wait", 0, &o.wait, "wait until the instances this run creates are ready, or roll back");
    auto& timeout = c->textFlag("timeout", 0, &o.timeout, "how long --wait waits for the instances to be ready, as 90s, 10m or 1h");
    timeout.defaultText = "5m";
    timeout.valueName = "duration";
    addScriptFlags(*c, o.script, true);
    c->markRequired("file");
    c->action = [&o, &run](cmdline::Command& cmd, const std::vector<std::string>&) {
        if (o.configFile.empty()) {
            support::writeStderr("Error: configuration file is required\n" + cmd.usageText());
            return 1;
        }
        auto timeout = support::parseDuration(o.timeout);
        if (!timeout) {
            support::writeStderr("Error: invalid argument \"" + o.timeout + "\" for \"--timeout\" flag: " +
                                 timeout.error().text() + "\n");
            return 1;
        }
        auto mode = checkScriptFlags(cmd, o.script, o.configFile, o.dryRun, o.autoApprove);
        if (!mode) return 1;
        JsonReport report(mode->json);
        RunEnd end = runApply(run.settings, o.configFile, o.dryRun, o.autoApprove,
                              o.wait ? std::optional(*timeout) : std::nullopt, *timeout, *mode, report);
        report.finish();
        return finish(end);
    };
    return c;
}

}  // namespace orvane::cli
