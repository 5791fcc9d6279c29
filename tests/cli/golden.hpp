/*
 * Holds the help and usage texts that orvane should print, and starts the program for tests that
 * compare its output with them. The texts build on each other: the global flags block ends the
 * usage of the leaf commands, and a usage in turn ends a help text. runOrvane runs the binary with
 * HOME and the ORVANE_* settings under the test's control and hands back output and exit status.
 * TempDir supplies the home directory or settings files such a run reads, and describe labels a
 * failed run by its words.
 */
#pragma once
// Expected texts of the command line, written out from the layout rules.

#include <string>
#include <vector>

#include "tests/support/process.hpp"

namespace orvane::clitest {

// Must stay above the constants that append it: they are built at start-up in order of definition
// and would otherwise copy a string not yet constructed.
inline const std::string kGlobal =
    "Global Flags:\n"
    "      --base-url string   base URL for the Orvane API\n"
    "      --config string     config file (default is $HOME/.orvane.yaml)\n"
    "      --password string   password for authentication\n"
    "      --username string   username for authentication\n";

// The root sorts the same four flags into one table with --help and --version, so kGlobal is not
// appended here; a change to a global flag must be made in both places.
inline const std::string kRootUsage =
    "Usage:\n"
    "  orvane [command]\n"
    "\n"
    "Available Commands:\n"
    "  app         Manage Orvane applications\n"
    "  apply       Deploy Orvane applications from configuration files\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  destroy     Destroy Orvane applications deployed from configuration files\n"
    "  help        Help about any command\n"
    "  instance    Manage Orvane application instances\n"
    "\n"
    "Flags:\n"
    "      --base-url string   base URL for the Orvane API\n"
    "      --config string     config file (default is $HOME/.orvane.yaml)\n"
    "  -h, --help              help for orvane\n"
    "      --password string   password for authentication\n"
    "      --username string   username for authentication\n"
    "      --version           version for orvane\n"
    "\n"
    "Use \"orvane [command] --help\" for more information about a command.\n";

inline const std::string kRootHelp =
    "orvane is a command line interface for managing Orvane applications\n"
    "and their instances. It provides functionality to create, show, list, and delete\n"
    "applications and application instances.\n"
    "\n" +
    kRootUsage;

inline const std::string kAppCreateUsage =
    "Usage:\n"
    "  orvane app create [flags]\n"
    "\n"
    "Flags:\n"
    "      --default-flavor string   default flavor name\n"
    "      --deployment string       deployment type (kubernetes or docker)\n"
    "  -h, --help                    help for create\n"
    "      --image-path string       container image path\n"
    "      --manifest-file string    path of a deployment manifest file whose text is sent as the app's manifest\n"
    "  -n, --name string             application name\n"
    "  -o, --org string              organization name (required)\n"
    "  -r, --region string           region (required)\n"
    "  -v, --version string          application version\n"
    "\n" +
    kGlobal;

// show and list have --output; pad: the blanks up to the table's help column.
inline std::string outputLine(const std::string& name, const std::string& pad) {
    // The flag part takes 21 columns, so 4 blanks bring the text to column 25 in the app table and
    // 9 blanks to column 30 in the instance table. For delete the empty string leaves no blank
    // line behind.
    return name == "delete" ? "" : "      --output string" + pad + "output format: json\n";
}

// show, list and delete of app share their flags.
inline std::string appLeafUsage(const std::string& name) {
    // clang-format off
    return "Usage:\n"
           "  orvane app " + name + " [flags]\n"
           "\n"
           "Flags:\n"
           "  -h, --help             help for " + name + "\n"
           "  -n, --name string      application name\n"
           "  -o, --org string       organization name (required)\n" +
           outputLine(name, "    ") +
           "  -r, --region string    region (required)\n"
           "  -v, --version string   application version\n"
           "\n" +
           kGlobal;
    // clang-format on
}

inline const std::string kInstanceCreateUsage =
    "Usage:\n"
    "  orvane instance create [flags]\n"
    "\n"
    "Flags:\n"
    "  -a, --app string            application name (required)\n"
    "  -c, --cloudlet string       cloudlet name (required)\n"
    "      --cloudlet-org string   cloudlet organization (required)\n"
    "  -f, --flavor string         flavor name (required)\n"
    "  -h, --help                  help for create\n"
    "  -n, --name string           instance name (required)\n"
    "  -o, --org string            organization name (required)\n"
    "  -r, --region string         region (required)\n"
    "  -v, --version string        application version\n"
    "\n" +
    kGlobal;

// For show, list and delete of instance. Even list requires the name and the cloudlet here, while
// app list gets by with organization and region.
inline std::string instanceLeafUsage(const std::string& name) {
    // clang-format off
    return "Usage:\n"
           "  orvane instance " + name + " [flags]\n"
           "\n"
           "Flags:\n"
           "  -c, --cloudlet string       cloudlet name (required)\n"
           "      --cloudlet-org string   cloudlet organization (required)\n"
           "  -h, --help                  help for " + name + "\n"
           "  -n, --name string           instance name (required)\n"
           "  -o, --org string            organization name (required)\n" +
           outputLine(name, "         ") +
           "  -r, --region string         region (required)\n"
           "\n" +
           kGlobal;
    // clang-format on
}

// --output is written out here and not taken from outputLine, since its text differs from that of
// show and list.
inline const std::string kApplyUsage =
    "Usage:\n"
    "  orvane apply [flags]\n"
    "\n"
    "Flags:\n"
    "      --auto-approve        automatically approve the deployment plan\n"
    "      --detailed-exitcode   with --dry-run: exit 2 when something would change, 0 when nothing would\n"
    "      --diff                after the plan, show the changes to the manifest (a unified diff) and to other fields\n"
    "      --dry-run             preview changes without applying them\n"
    "  -f, --file string         configuration file path (required)\n"
    "  -h, --help                help for apply\n"
    "      --output string       output format: json (one document on standard output, other lines on standard error)\n"
    "      --parallelism int     most platform operations in flight, 1 to 50 (default 5)\n"
    "      --quiet               leave out the transport lines of each request (HTTP, BODY, [DEBUG], [ERR])\n"
    "      --timeout duration    how long --wait waits for the instances to be ready, as 90s, 10m or 1h (default \"5m\")\n"
    "      --wait                wait until the instances this run creates are ready, or roll back\n"
    "\n" +
    kGlobal;

inline std::string orvane() { return testing::binDir() + "/orvane"; }

// Runs orvane with the words, HOME set to home (or unset when empty) and no ORVANE_* settings.
inline testing::RunResult runOrvane(const std::vector<std::string>& words, const std::string& home,
                                    std::map<std::string, std::optional<std::string>> env = {}) {
    std::vector<std::string> argv{orvane()};
    argv.insert(argv.end(), words.begin(), words.end());
    testing::RunOptions opts;
    opts.env = std::move(env);
    // try_emplace leaves an entry alone when env already has one, so env wins over home. That is
    // how a test gets a HOME that is set but empty: an empty home argument alone means unset.
    opts.env.try_emplace("HOME", home.empty() ? std::nullopt : std::optional<std::string>(home));
    // Unset unless env names them, so that a developer's own address or login cannot change what a
    // test sees.
    for (const char* v : {"ORVANE_BASE_URL", "ORVANE_USERNAME", "ORVANE_PASSWORD"}) opts.env.try_emplace(v, std::nullopt);
    opts.timeout = std::chrono::milliseconds(10000);
    return testing::run(argv, opts);
}

// The brackets keep the words apart and make an empty one visible: {"app", ""} gives orvane [app]
// [].
inline std::string describe(const std::vector<std::string>& words) {
    std::string s = "orvane";
    for (const auto& w : words) s += " [" + w + "]";
    return s;
}

}  // namespace orvane::clitest

#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace orvane::clitest {

// A fresh directory, removed at the end of the test.
struct TempDir {
    std::string path;
    TempDir() {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/orvane-cli-XXXXXX";
        // mkdtemp replaces the six X in the buffer itself, so the template must be a writable
        // string and not a literal; path then copies the finished name.
        path = ::mkdtemp(tmpl.data());
    }
    // Symbolic links are deleted, not followed, so a test may put a link to a device or to a file
    // elsewhere in here.
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string write(const std::string& name, const std::string& text) const {
        std::string p = path + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        // The stream is a temporary that closes at the end of this statement, so the text is in
        // the file before the caller starts a process that reads it. An existing file is replaced,
        // which lets a test change its settings between runs.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
};

}  // namespace orvane::clitest
