#pragma once
// The flags that fit apply and destroy into scripts and CI jobs: --output json,
// --detailed-exitcode, --quiet and --parallelism (and --diff, apply's alone).

#include <cstddef>
#include <optional>
#include <string>

#include "internal/cmdline/command.hpp"
#include "internal/core/apply/parallel_runner.hpp"

namespace orvane::cli {

// As given on the command line.
struct ScriptFlags {
    std::string output;
    bool detailedExitcode = false;
    bool quiet = false;
    std::string parallelism;
    bool diff = false;
};

// What they ask for, once checked.
struct ScriptMode {
    bool json = false;
    bool detailedExitcode = false;
    bool quiet = false;
    std::size_t parallelism = apply::kDefaultParallelism;
    bool diff = false;
    bool fileFromStdin = false;  // -f -
};

inline constexpr std::size_t kMaxParallelism = 50;
// The exit status of a dry run under --detailed-exitcode that found something to change.
inline constexpr int kChangesPending = 2;

void addScriptFlags(cmdline::Command& c, ScriptFlags& f, bool withDiff);

// Checks the flags together with the run's others. A combination that cannot work is a usage
// error: it is written with the command's usage on standard error, and then there is no mode.
std::optional<ScriptMode> checkScriptFlags(cmdline::Command& c, const ScriptFlags& f, const std::string& file,
                                           bool dryRun, bool autoApprove);

// The status of a run that ended without an error: 2 for a dry run with changes when asked.
int successStatus(const ScriptMode& m, bool dryRun, bool changes);

}  // namespace orvane::cli
