/*
 * Registers the scripting flags and turns their raw text into a checked ScriptMode. addScriptFlags
 * ties the flags to a ScriptFlags, parsing fills it, and checkScriptFlags then validates it
 * against the other options of the run. The first rule broken ends the check with a usage error.
 * successStatus applies the mode once the run has ended well.
 */
#include "internal/adapters/driving/cli/script_flags.hpp"

#include <charconv>

#include "internal/cmdline/quote.hpp"
#include "internal/support/output.hpp"

namespace orvane::cli {
namespace {

// Returns nullopt so that a caller can report the error and give back an empty mode in one
// statement.
std::nullopt_t usageError(const cmdline::Command& c, const std::string& text) {
    support::writeStderr("Error: " + text + "\n" + c.usageText());
    return std::nullopt;
}

std::string invalid(const std::string& value, std::string_view flag, std::string_view want) {
    return "invalid argument " + cmdline::quote(value) + " for \"--" + std::string(flag) + "\" flag: " + std::string(want);
}

// from_chars takes no leading space or plus sign and stops at the first foreign character, so "5x"
// fails on p != end. "0" and "51" fail the range, and a number too large for size_t fails through
// ec.
std::optional<std::size_t> parseParallelism(const std::string& text) {
    std::size_t n = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, n);
    if (text.empty() || ec != std::errc() || p != end || n < 1 || n > kMaxParallelism) return std::nullopt;
    return n;
}

}  // namespace

void addScriptFlags(cmdline::Command& c, ScriptFlags& f, bool withDiff) {
    c.completeValue(c.textFlag("output", 0, &f.output,
                               "output format: json (one document on standard output, other lines on standard error)"),
                    {false, {"json"}});
    c.boolFlag("detailed-exitcode", 0, &f.detailedExitcode,
               "with --dry-run: exit 2 when something would change, 0 when nothing would");
    c.boolFlag("quiet", 0, &f.quiet, "leave out the transport lines of each request (HTTP, BODY, [DEBUG], [ERR])");
    c.textFlag("parallelism", 0, &f.parallelism, "most platform operations in flight, 1 to 50 (default 5)").valueName = "int";
    if (withDiff)
        c.boolFlag("diff", 0, &f.diff, "after the plan, show the changes to the manifest (a unified diff) and to other fields");
}

std::optional<ScriptMode> checkScriptFlags(cmdline::Command& c, const ScriptFlags& f, const std::string& file,
                                           bool dryRun, bool autoApprove) {
    ScriptMode m;
    m.quiet = f.quiet;
    m.diff = f.diff;
    m.detailedExitcode = f.detailedExitcode;
    m.fileFromStdin = file == "-";
    if (!f.output.empty() && f.output != "json") return usageError(c, invalid(f.output, "output", "the format is json"));
    m.json = f.output == "json";
    // Testing changed rather than the text keeps the default when the flag is absent, yet refuses
    // an explicit empty value.
    if (const cmdline::Flag* p = c.flag("parallelism"); p && p->changed) {
        auto n = parseParallelism(f.parallelism);
        if (!n) return usageError(c, invalid(f.parallelism, "parallelism", "want a whole number from 1 to 50"));
        m.parallelism = *n;
    }
    if (m.detailedExitcode && !dryRun) return usageError(c, "--detailed-exitcode needs --dry-run");
    // Without --auto-approve the prompt would take standard input, or write on standard output.
    if (!dryRun && !autoApprove) {
        if (m.fileFromStdin)
            return usageError(c, "-f - reads the file from standard input, so the prompt cannot: give --auto-approve");
        if (m.json) return usageError(c, "--output json keeps standard output for the document: give --auto-approve");
    }
    return m;
}

int successStatus(const ScriptMode& m, bool dryRun, bool changes) {
    return m.detailedExitcode && dryRun && changes ? kChangesPending : 0;
}

}  // namespace orvane::cli
