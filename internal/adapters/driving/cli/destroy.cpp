// The destroy command: loads a deployment file, finds what of it the platform holds, asks for
// the go-ahead and deletes it, the instances a few at a time and then the app.

#include <fmt/format.h>

#include <mutex>
#include <optional>
#include <string>

#include "internal/adapters/driving/cli/apply_client.hpp"
#include "internal/adapters/driving/cli/commands.hpp"
#include "internal/adapters/driving/cli/confirm.hpp"
#include "internal/adapters/driving/cli/counted_platform.hpp"
#include "internal/adapters/driving/cli/deployment_file.hpp"
#include "internal/adapters/driving/cli/interrupt.hpp"
#include "internal/adapters/driving/cli/json_report.hpp"
#include "internal/adapters/driving/cli/plan_block.hpp"
#include "internal/adapters/driving/cli/run_end.hpp"
#include "internal/core/apply/destroy.hpp"
#include "internal/support/duration.hpp"
#include "internal/support/logger.hpp"
#include "internal/support/output.hpp"

namespace orvane::cli {
namespace {

using support::Context;

// The flags of one run; later flags join here.
struct DestroyFlags {
    std::string file;
    bool dryRun = false;
    bool autoApprove = false;
    std::string timeout;  // empty: no limit beyond each request's own
    ScriptFlags script;
};

// The closing note of a run that did not succeed. An empty list gets words of its own, since a run
// can fail or be interrupted with nothing left to name.
std::string leftNote(const std::vector<std::string>& left) {
    if (left.empty()) return "Nothing of this file is left on the platform";
    return "These may be left on the platform: " + joined(left);
}

// One line per deletion; the apps name their regions when the sites span several.
void printReport(const apply::DestroyResult& result, const apply::DestroyPlan& plan) {
    // These point into plan.AppActions, which does not change while the report is built. Actions
    // that delete nothing are skipped, so that the list lines up with the deletions carried out.
    std::vector<const apply::AppAction*> apps;
    for (const auto& a : plan.AppActions)
        if (a.Type == apply::ActionDelete) apps.push_back(&a);
    std::size_t app = 0;  // apps are deleted, and so reported, in plan order
    std::string out = "\n✅ Destroy completed successfully in " + support::formatDuration(result.Duration) + "\n";
    if (!result.CompletedActions.empty()) out += "\nCompleted actions:\n";
    // An action with an instance is placed by its cloudlet; one without is an app deletion and
    // takes the next entry of apps. With apps deleted in EU and then US, the first such line ends
    // in "in EU" and the second in "in US". The size test counts all app actions of the plan, so a
    // lone deletion still names its region when another region had nothing to delete.
    for (const auto& a : result.CompletedActions) {
        out += "   ✅ " + a.Type + " " + a.Target;
        if (a.Instance)
            out += " on " + a.Instance->CloudletName;
        else if (plan.AppActions.size() > 1 && app < apps.size())
            out += " in " + apps[app++]->Desired->Region;
        out += "\n";
    }
    support::writeStdout(out);
}

// What is still to be deleted, kept for the words of a second signal.
class LeftOver {
public:
    void set(const std::vector<std::string>& left) {
        // Deletions report here while the thread that handles signals may be reading the list, so
        // both sides take the lock.
        std::lock_guard lock(mu_);
        left_ = left;
    }
    std::string secondSignalWords() {
        std::lock_guard lock(mu_);
        if (left_.empty()) return "Interrupted again: nothing of this file is left on the platform";
        return "Interrupted again: these may be left on the platform: " + joined(left_);
    }

private:
    std::mutex mu_;
    std::vector<std::string> left_;
};

// Whether the plan is to be carried out; an error when nobody could answer, as for apply.
support::Result<bool> goesAhead(const apply::DestroyPlan& plan, const DestroyFlags& flags) {
    // Tested before autoApprove, so a dry run deletes nothing and asks nothing even with both
    // flags set.
    if (flags.dryRun) {
        support::writeStdout(kDryRunDone);
        return false;
    }
    support::writeStdout(fmt::format("\nThis will perform {} actions.\n", plan.TotalActions));
    if (flags.autoApprove) return true;
    auto approved = confirmDeployment();
    // Three outcomes leave here: true goes ahead, false was a refusal and is announced, and an
    // error passes on unannounced for the caller to report.
    if (approved && !*approved) support::writeStdout("Destroy cancelled.\n");
    return approved;
}

// The run's own context under the limit, or the run's context itself without one.
Context limited(const Context& run, std::optional<support::Duration> budget) {
    // Each use starts a fresh limit from the moment of the call. Planning and deleting get
    // separate ones, which is how the wait at the prompt stays out of both.
    return budget ? run.WithTimeout(*budget) : run;
}

// Carries out an approved plan and turns its result into the run's end. The guard is given its
// words, the platform to cut and the start of the deployment before the first deletion, so that a
// signal during the deletions finds all three in place.
RunEnd execute(const wiring::Repositories& client, const std::shared_ptr<support::Logger>& logger, InterruptGuard& interrupts,
               LeftOver& left, const Context& ctx, const apply::DestroyPlan& plan, const std::string& timeoutText,
               const ScriptMode& mode, JsonReport& report) {
    support::writeStdout("\n🚀 Starting destroy...\n");
    interrupts.secondSignalWords([&left] { return left.secondSignalWords(); });
    // The callback replaces the list in left each time the deletion reports what remains, so a
    // second signal names the current remainder and not the whole plan.
    apply::DestroyOptions opts{apply::StrategyConfig{}, logger, [&left](const std::vector<std::string>& l) { left.set(l); }};
    opts.Retries.MaxInFlight = mode.parallelism;
    // Only calls made through this wrapper are counted and can be cut. Planning used the bare
    // client, so its calls are not among them. The guard shares ownership of the wrapper.
    auto counted = std::make_shared<CountedPlatform>(client.apps, client.instances);
    interrupts.cutAfterGrace(counted);
    interrupts.deploymentStarted();
    // The same object is passed twice because it serves as both the app and the instance
    // repository.
    apply::DestroyResult result = apply::ExecuteDestroy(ctx, *counted, *counted, plan, opts);
    report.result(result);
    // Success is tested before the interrupt: a run that deleted everything although a signal
    // arrived still reports success.
    if (result.Success) {
        printReport(result, plan);
        return {};
    }
    // Relies on Error being set whenever Success is false.
    const support::Error& err = *result.Error;
    // The interrupt goes before the timeout, so a run that met both is reported as interrupted,
    // with the exit status of its signal.
    if (int sig = interrupts.interruptedBy(); sig != 0)
        return {exitStatusFor(sig), support::Error::make("destroy interrupted"), leftNote(result.Left)};
    if (err.is(Context::DeadlineExceeded()))
        return {1, support::Error::make("destroy timed out after " + timeoutText), leftNote(result.Left)};
    return {1, support::wrap("destroy failed", err), leftNote(result.Left)};
}

// Runs the steps in order: load the file, make the client, plan, show the plan, ask, delete. Each
// step can end the run early with a RunEnd of its own, and nothing is deleted before goesAhead()
// has returned true.
RunEnd runDestroy(const settings::Settings& settings, const DestroyFlags& flags, std::optional<support::Duration> budget,
                  const ScriptMode& mode, JsonReport& report) {
    // Made first: from here on no other thread exists without the signals blocked.
    const Context run = Context::Background().WithCancel();
    LeftOver left;  // outlives the guard, whose waiter may ask it
    InterruptGuard interrupts(run);
    const auto start = Context::Clock::now();

    auto parsed = loadConfiguration(flags.file);
    if (!parsed) return failed(parsed.error());
    auto logger = std::make_shared<support::StdLogger>();
    auto client = makeClient(settings, logger, mode.quiet);
    if (!client) return {1, std::nullopt, {}};  // the logger has said why

    support::writeStdout("🔍 Analyzing current state and generating destroy plan...\n");
    apply::DestroyPlanOptions planOpts{flags.dryRun};
    planOpts.MaxInFlight = mode.parallelism;
    // The limit starts here, after the file is loaded and the client made, and a signal ends
    // planning through the run's context.
    auto plan = apply::PlanDestroy(limited(run, budget), *client->apps, *client->instances, *parsed->config, planOpts);
    if (!plan) return failed("failed to generate destroy plan", plan.error());
    // Recorded before the early returns below, so the report holds the plan even when there is
    // nothing to destroy or the go-ahead is refused.
    report.plan(*plan);
    if (plan->TotalActions == 0) {
        support::writeStdout("\nNothing to destroy.\n");
        return {};
    }
    printPlan("Destroy Plan", plan->GenerateSummary(), {});
    // The time at the prompt is the operator's, not the run's.
    const auto planning = Context::Clock::now() - start;
    auto ahead = goesAhead(*plan, flags);
    if (!ahead) return failed(ahead.error());
    // A dry run and a refusal both arrive as false; successStatus is told which by the dry-run
    // flag.
    if (!*ahead) return {successStatus(mode, flags.dryRun, true), std::nullopt, {}};
    // Deleting gets what planning left over: with 10m and 20s spent before the prompt, 9m40s
    // remain. The time spent also includes loading the file, which the planning limit does not
    // cover, so the difference can reach zero or below; the floor of one tick keeps the limit
    // positive.
    if (budget) budget = std::max<support::Duration>(*budget - planning, support::Duration{1});
    return execute(*client, logger, interrupts, left, limited(run, budget), *plan, flags.timeout, mode, report);
}

}  // namespace

std::unique_ptr<cmdline::Command> newDestroyCommand(Run& run) {
    auto c = std::make_unique<cmdline::Command>(
        "destroy", "Destroy Orvane applications deployed from configuration files",
        "Destroy the application instances and the application that a YAML configuration file declares.\n"
        "This command reads a configuration file, finds which of its instances and which application\n"
        "version exist, and deletes the instances on the file's cloudlets, then the application.\n"
        "Nothing that the file does not declare is touched.\n"
        "\n"
        "The plan marks each instance and the application DELETE, or NONE when it is not there (or,\n"
        "for an instance, when it runs another application). Once approved, the instances are deleted\n"
        "five at a time, each tried up to six times, then the application in each region of the file.\n"
        "Ctrl-C stops starting new deletions: the run ends when those under way are done, naming what\n"
        "may be left on the platform.\n"
        "Deletions still under way 5 seconds after it are cut; every call gives up after 2 minutes.");
    // Shared because the flag definitions write through pointers into it and the action reads it
    // later, after this function has returned. The action's copy keeps it alive, while run is held
    // by reference and must outlive the command.
    auto flags = std::make_shared<DestroyFlags>();
    c->completeValue(c->textFlag("file", 'f', &flags->file, "configuration file path (required)"), {true, {}});
    c->boolFlag("dry-run", 0, &flags->dryRun, "preview the removal without deleting anything");
    c->boolFlag("auto-approve", 0, &flags->autoApprove, "automatically approve the destroy plan");
    c->textFlag("timeout", 0, &flags->timeout, "give up after this long, as 90s, 10m or 1h (default: no limit)").valueName =
        "time";
    addScriptFlags(*c, flags->script, false);
    c->markRequired("file");
    c->action = [flags, &run](cmdline::Command& cmd, const std::vector<std::string>&) {
        // Catches a file flag given with an empty value, before anything is loaded.
        if (flags->file.empty()) {
            support::writeStderr("Error: configuration file is required\n" + cmd.usageText());
            return 1;
        }
        std::optional<support::Duration> budget;
        if (!flags->timeout.empty()) {
            auto d = support::parseDuration(flags->timeout);
            // Worded as apply words its own --timeout.
            if (!d) {
                support::writeStderr("Error: invalid argument \"" + flags->timeout + "\" for \"--timeout\" flag: " +
                                     d.error().text() + "\n");
                return 1;
            }
            // A duration that is not above zero leaves the budget empty, which means no limit, the
            // same as leaving the flag out.
            if (d->count() > 0) budget = *d;
        }
        auto mode = checkScriptFlags(cmd, flags->script, flags->file, flags->dryRun, flags->autoApprove);
        if (!mode) return 1;
        JsonReport report(mode->json);
        RunEnd end = runDestroy(run.settings, *flags, budget, *mode, report);
        // Runs however runDestroy ended, so a failed or refused run closes its report too. Flag
        // errors return earlier, before a report exists.
        report.finish();
        return finish(end);
    };
    return c;
}

}  // namespace orvane::cli
