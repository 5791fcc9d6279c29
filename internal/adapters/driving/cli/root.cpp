/*
 * Builds the command tree, loads the settings and runs one command line. Each entry point fills a
 * Run, builds the tree over it and hands both to runLine, which turns an error into status 1. The
 * overloads that take argc and argv go through executeProcess and its finishOutput, while those
 * that take a vector free the run when they return. Actions reach their services through
 * actionServices, which fills a container shared by the whole process on first use.
 */
#include "internal/adapters/driving/cli/root.hpp"

#include <cstdlib>

#include "internal/adapters/driving/cli/commands.hpp"
#include "internal/adapters/driving/cli/version.hpp"
#include "internal/settings/home_file.hpp"
#include "internal/support/output.hpp"

namespace orvane::cli {

// The container is made on the first call and outlives each run, so services stored by one run are
// still there for the next one in the same process.
ServiceContainer& services() {
    static ServiceContainer container;
    return container;
}

// The factory is dropped after its first use, so a second call in the same run gets the same
// services. With no factory, as ExecuteWithServices arranges, the container is returned as it was
// filled before.
ServiceContainer& Run::actionServices() {
    if (factory) {
        services() = factory(wiring::consoleConnection(settings));
        factory = nullptr;
    }
    return services();
}

// Only a missing or empty HOME gives 1, and only when no config file was named. An unknown
// extension, no file found or a file that fails to load all give 0, so the command goes on with
// its flags and environment.
int initConfig(Run& run) {
    settings::Settings& s = run.settings;
    s.setEnvPrefix("ORVANE");
    s.bindEnv("base_url", "ORVANE_BASE_URL");
    s.bindEnv("username", "ORVANE_USERNAME");
    s.bindEnv("password", "ORVANE_PASSWORD");

    std::string path;
    std::optional<settings::SettingsFormat> format;
    if (!run.opt.cfgFile.empty()) {
        path = run.opt.cfgFile;
        format = settings::formatOfPath(path);
        if (!format) return 0;  // the extension decides before anything is read
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            support::writeStdout("$HOME is not defined\n");
            return 1;
        }
        auto found = settings::findHomeSettingsFile(home);
        if (!found) return 0;
        path = *found;
        format = settings::SettingsFormat::Yaml;
    }
    if (s.readFile(path, *format)) support::writeStdout("Using config file: " + path + "\n");
    return 0;
}

// The flags write into run.opt and the settings are given pointers to flags that live in the tree,
// so run must stay in place and outlive the tree.
std::unique_ptr<cmdline::Command> newRootCommand(Run& run) {
    auto root = std::make_unique<cmdline::Command>(
        "orvane", "A CLI tool for managing Orvane applications",
        "orvane is a command line interface for managing Orvane applications\n"
        "and their instances. It provides functionality to create, show, list, and delete\n"
        "applications and application instances.");
    Options& o = run.opt;
    root->completeValue(root->persistentTextFlag("config", 0, &o.cfgFile, "config file (default is $HOME/.orvane.yaml)"),
                        {true, {}});
    run.settings.bindFlag("base_url", &root->persistentTextFlag("base-url", 0, &o.baseURL, "base URL for the Orvane API"));
    run.settings.bindFlag("username", &root->persistentTextFlag("username", 0, &o.username, "username for authentication"));
    run.settings.bindFlag("password", &root->persistentTextFlag("password", 0, &o.password, "password for authentication"));
    root->add(newAppCommand(run));
    root->add(newApplyCommand(run));
    root->add(newDestroyCommand(run));
    root->add(newInstanceCommand(run));
    cmdline::addHelpCommand(*root);
    addCompletionCommands(*root);
    root->setVersion(versionLine());
    root->add(newVersionCommand());
    return root;
}

namespace {

int runLine(Run& run, cmdline::Command& root, const std::vector<std::string>& args) {
    cmdline::Outcome outcome = cmdline::execute(root, args, {[&run] { return initConfig(run); }});
    if (outcome.error) {
        support::writeStdout(*outcome.error + "\n");
        return 1;
    }
    return outcome.status;
}

std::vector<std::string> argsOf(int argc, char** argv) {
    std::vector<std::string> args;
    // argc may be 0, and argc - 1 would then become a huge size_t, which reserve answers by
    // throwing.
    args.reserve(argc > 1 ? static_cast<size_t>(argc - 1) : 0);
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

// The process's run: output that could not be written fails it. The process ends right
// after, and the OS takes the run and its command tree back at once, which freeing them
// block by block would only delay; they stay reachable, so a leak checker does not count them.
int executeProcess(const std::vector<std::string>& args, ServiceFactory factory) {
    static Run* run = nullptr;
    static cmdline::Command* root = nullptr;
    run = new Run;
    run->factory = std::move(factory);
    root = newRootCommand(*run).release();
    return support::finishOutput(runLine(*run, *root, args));
}

}  // namespace

// run is declared before root and so is destroyed after it, because the tree refers to run.
int Execute(const std::vector<std::string>& args, ServiceFactory factory) {
    Run run;
    run.factory = std::move(factory);
    auto root = newRootCommand(run);
    return runLine(run, *root, args);
}

int Execute(int argc, char** argv, ServiceFactory factory) { return executeProcess(argsOf(argc, argv), std::move(factory)); }

int ExecuteWithServices(std::shared_ptr<ports::AppService> appSvc, std::shared_ptr<ports::AppInstanceService> instanceSvc,
                        std::shared_ptr<ports::CloudletService> cloudletSvc, const std::vector<std::string>& args) {
    // The null factory passed on below keeps actionServices from replacing the services stored
    // here.
    services() = ServiceContainer{std::move(appSvc), std::move(instanceSvc), std::move(cloudletSvc)};
    return Execute(args, nullptr);
}

int ExecuteWithServices(std::shared_ptr<ports::AppService> appSvc, std::shared_ptr<ports::AppInstanceService> instanceSvc,
                        std::shared_ptr<ports::CloudletService> cloudletSvc, int argc, char** argv) {
    services() = ServiceContainer{std::move(appSvc), std::move(instanceSvc), std::move(cloudletSvc)};
    return executeProcess(argsOf(argc, argv), nullptr);
}

}  // namespace orvane::cli
