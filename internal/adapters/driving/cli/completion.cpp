// Shell completion: scripts that ask the hidden "__complete" command for candidates.
// Neither runs the settings initializer, so a settings file or a missing $HOME never
// breaks a completion script.

#include "internal/adapters/driving/cli/commands.hpp"
#include "internal/support/output.hpp"

namespace orvane::cli {
namespace {

using cmdline::Command;

constexpr const char* kBash = R"(# bash completion for orvane
_orvane() {
    local out
    COMPREPLY=()
    out=$("${COMP_WORDS[0]}" __complete "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null) || return 0
    [[ -n "$out" ]] && mapfile -t COMPREPLY <<< "$out"
    return 0
}
complete -F _orvane orvane
)";

constexpr const char* kZsh = R"(#compdef orvane
# zsh completion for orvane
_orvane() {
    local -a candidates
    candidates=("${(@f)$("${words[1]}" __complete "${(@)words[2,CURRENT]}" 2>/dev/null)}")
    candidates=(${candidates:#})
    (( ${#candidates} )) && compadd -- "${candidates[@]}"
}
if [[ "${funcstack[1]}" == "_orvane" ]]; then
    _orvane "$@"
else
    compdef _orvane orvane
fi
)";

constexpr const char* kFish = R"(# fish completion for orvane
function __orvane_complete
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    $tokens[1] __complete $tokens[2..-1] "$current" 2>/dev/null
end
complete -c orvane -f -a '(__orvane_complete)'
)";

constexpr const char* kPowershell = R"(# powershell completion for orvane
Register-ArgumentCompleter -Native -CommandName 'orvane' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $elements = @($commandAst.CommandElements |
        Where-Object { $_.Extent.StartOffset -lt $cursorPosition } |
        ForEach-Object { $_.ToString() })
    $program = $elements[0]
    $words = @()
    if ($elements.Count -gt 1) { $words = @($elements[1..($elements.Count - 1)]) }
    if ($wordToComplete -eq '') { $words += '' }
    & $program __complete @words 2>$null | ForEach-Object {
        [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)
    }
}
)";

std::unique_ptr<Command> shell(const char* name, const char* script, std::string loading) {
    auto c = std::make_unique<Command>(name, std::string("Generate the autocompletion script for ") + name,
                                       std::string("Print a ") + name +
                                           " script that completes orvane's commands and flags.\n\n"
                                           "Load it in the current shell with:\n\n  " +
                                           loading);
    c->runsInitializers = false;
    c->action = [script](Command&, const std::vector<std::string>&) {
        support::writeStdout(script);
        return 0;
    };
    return c;
}

}  // namespace

void addCompletionCommands(Command& root) {
    auto completion = std::make_unique<Command>("completion", "Generate the autocompletion script for the specified shell");
    completion->add(shell("bash", kBash,
                          "source <(orvane completion bash)\n\nTo load it in every new shell, add that line to ~/.bashrc."));
    completion->add(shell("zsh", kZsh,
                          "source <(orvane completion zsh)\n\n"
                          "To load it in every new shell, add that line to ~/.zshrc after compinit."));
    completion->add(shell("fish", kFish,
                          "orvane completion fish | source\n\n"
                          "To load it in every new shell, save it as ~/.config/fish/completions/orvane.fish."));
    completion->add(shell("powershell", kPowershell,
                          "orvane completion powershell | Out-String | Invoke-Expression\n\n"
                          "To load it in every new shell, add that line to your PowerShell profile."));
    root.add(std::move(completion));

    auto serve = std::make_unique<Command>("__complete", "Print the completion candidates for the words given");
    serve->hidden = true;
    serve->runsInitializers = false;
    serve->parsesFlags = false;
    Command* top = &root;
    serve->action = [top](Command&, const std::vector<std::string>& words) {
        std::string out;
        for (const auto& c : cmdline::complete(*top, words.empty() ? std::vector<std::string>{""} : words)) out += c + "\n";
        support::writeStdout(out);
        return 0;
    };
    root.add(std::move(serve));
}

}  // namespace orvane::cli
