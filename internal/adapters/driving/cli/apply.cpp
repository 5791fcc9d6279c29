// The apply command: its record and flags. Its action lands with the deployment engine.

#include "internal/adapters/driving/cli/commands.hpp"
#include "internal/support/output.hpp"

namespace orvane::cli {

std::unique_ptr<cmdline::Command> newApplyCommand(Run& run) {
    auto c = std::make_unique<cmdline::Command>(
        "apply", "Deploy Orvane applications from configuration files",
        "Deploy Orvane applications and their instances from YAML configuration files.\n"
        "This command reads a configuration file, analyzes the current state, and applies\n"
        "the necessary changes to deploy your applications across multiple cloudlets.");
    Options& o = run.opt;
    c->textFlag("file", 'f', &o.configFile, "configuration file path (required)");
    c->boolFlag("dry-run", 0, &o.dryRun, "preview changes without applying them");
    c->boolFlag("auto-approve", 0, &o.autoApprove, "automatically approve the deployment plan");
    c->markRequired("file");
    c->action = [](cmdline::Command&, const std::vector<std::string>&) {
        support::writeStderr("apply: not available yet\n");
        return 1;
    };
    return c;
}

}  // namespace orvane::cli
