#pragma once
// What the command files share: the flag variables of one run and the builders of the tree.

#include <memory>
#include <string>

#include "internal/adapters/driving/cli/root.hpp"
#include "internal/adapters/driving/cli/script_flags.hpp"
#include "internal/cmdline/command.hpp"
#include "internal/settings/settings.hpp"

namespace orvane::cli {

// The flag variables; commands that share a role share the variable.
struct Options {
    std::string cfgFile, baseURL, username, password;
    std::string organization, region, appName, appVersion;
    std::string instanceName, cloudletName, cloudletOrg, flavorName;
    std::string deployment, imagePath, defaultFlavor, manifestFile;
    std::string configFile;
    std::string output;  // --output: empty for the text forms
    bool dryRun = false;
    bool autoApprove = false;
    bool wait = false;
    std::string timeout = "5m";
    ScriptFlags script;  // apply's flags for scripts and CI
};

// One run of the command line.
struct Run {
    Options opt;
    settings::Settings settings;
    ServiceFactory factory;  // empty: services() was filled beforehand

    // The services for an action, made from the factory on first use.
    ServiceContainer& actionServices();
};

// The whole tree, its flags bound to run's variables and settings.
std::unique_ptr<cmdline::Command> newRootCommand(Run& run);
std::unique_ptr<cmdline::Command> newAppCommand(Run& run);
std::unique_ptr<cmdline::Command> newInstanceCommand(Run& run);
std::unique_ptr<cmdline::Command> newApplyCommand(Run& run);
std::unique_ptr<cmdline::Command> newDestroyCommand(Run& run);
// Adds "completion" with its four shells and the hidden "__complete" commands they call.
void addCompletionCommands(cmdline::Command& root);

// Prepares the settings store and reads the settings file; non-zero ends the run.
int initConfig(Run& run);

}  // namespace orvane::cli
