// Shell completion: scripts that ask the hidden "__complete" commands for candidates.
// Neither runs the settings initializer, so a settings file or a missing $HOME never
// breaks a completion script.

#include "internal/adapters/driving/cli/commands.hpp"
#include "internal/support/output.hpp"

namespace orvane::cli {
namespace {

using cmdline::Command;

// A value that names a file gets the single line ":files": the shell offers its own file names.
constexpr const char* kBash = R"(# bash completion for orvane
_orvane() {
    local out
    COMPREPLY=()
    out=$("${COMP_WORDS[0]}" __complete "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null) || return 0
    if [[ "$out" == ":files" ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "${COMP_WORDS[COMP_CWORD]}")
        return 0
    fi
    [[ -n "$out" ]] && mapfile -t COMPREPLY <<< "$out"
    return 0
}
complete -F _orvane orvane
)";

// Asks __completev, whose lines are a word, a tab and its help; lines without a tab are dropped.
// _describe splits word from help at the first plain colon, so colons inside the word get a
// backslash: a:b with help text becomes a\:b:text. The end serves both ways of loading: autoloaded
// from fpath, the file runs as the body of _orvane and must complete at once, while sourced it
// only registers the function.
constexpr const char* kZsh = R"(#compdef orvane
# zsh completion for orvane
_orvane() {
    local -a lines described
    local line
    lines=("${(@f)$("${words[1]}" __completev "${(@)words[2,CURRENT]}" 2>/dev/null)}")
    if [[ "${lines[1]}" == ":files" ]]; then
        _files
        return
    fi
    for line in "${lines[@]}"; do
        [[ "$line" == *$'\t'* ]] || continue
        described+=("${${line%%$'\t'*}//:/\\:}:${line#*$'\t'}")
    done
    (( ${#described} )) && _describe -t orvane-words 'orvane' described
}
if [[ "${funcstack[1]}" == "_orvane" ]]; then
    _orvane "$@"
else
    compdef _orvane orvane
fi
)";

// The tokens before the cursor and the current one are passed separately, and the quotes keep an
// empty current token as an argument of its own. Fish itself reads a tab as the border between
// word and description, so the lines are printed unchanged. -f turns off file names, hence the
// explicit path completion for ":files".
constexpr const char* kFish = R"(# fish completion for orvane
function __orvane_complete
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l out ($tokens[1] __completev $tokens[2..-1] "$current" 2>/dev/null)
    if test "$out[1]" = ":files"
        __fish_complete_path "$current"
        return
    end
    printf '%s\n' $out
end
complete -c orvane -f -a '(__orvane_complete)'
)";

// Keeps the elements that start before the cursor and drops the program's name. After a space
// there is no element for the new word yet, so an empty one is appended: the last word passed is
// the one to complete.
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
    # ":files" asks for file names: none from here, so that the shell offers its own.
    & $program __complete @words 2>$null | Where-Object { $_ -ne ':files' } | ForEach-Object {
        [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)
    }
}
)";

// The texts are literals: the tree keeps its texts as views.
#define ORVANE_SHELL_TEXTS(name, loading)                                         \
    "Generate the autocompletion script for " name,                               \
        "Print a " name " script that completes orvane's commands and flags.\n\n" \
        "Load it in the current shell with:\n\n  " loading

// Makes a command that prints its script unchanged. The action keeps only the pointer, so the
// script must live as long as the command, as the constants above do.
std::unique_ptr<Command> shell(std::string_view use, std::string_view shortText, std::string_view longText,
                               const char* script) {
    auto c = std::make_unique<Command>(use, shortText, longText);
    c->runsInitializers = false;
    c->action = [script](Command&, const std::vector<std::string>&) {
        support::writeStdout(script);
        return 0;
    };
    return c;
}

// A hidden command that prints the candidates for its words, one a line; withHelp adds a
// tab and the candidate's help to each line.
std::unique_ptr<Command> candidates(const char* name, const char* shortText, Command* top, bool withHelp) {
    auto c = std::make_unique<Command>(name, shortText);
    c->hidden = true;
    c->runsInitializers = false;
    // The words to complete are often flags, as in "__complete app show --na". They must reach the
    // action as plain words and not be parsed as flags of the hidden command itself.
    c->parsesFlags = false;
    c->action = [top, withHelp](Command&, const std::vector<std::string>& words) {
        // The last word is the one being completed, so no words at all is treated as a single
        // empty word.
        const cmdline::Completion found =
            cmdline::completion(*top, words.empty() ? std::vector<std::string>{""} : words);
        // The scripts test for this exact text. Bash compares the whole output with it, so there
        // it works only if no candidates follow; zsh and fish look at the first line alone.
        std::string out = found.files ? ":files\n" : "";
        for (const auto& cand : found.candidates)
            out += withHelp ? cand.word + "\t" + cand.help + "\n" : cand.word + "\n";
        support::writeStdout(out);
        return 0;
    };
    return c;
}

// Handed to fillLater as a plain function, so it has nothing to work with but its argument and the
// constants of this file.
void addShellCommands(Command& completion) {
    completion.add(shell("bash", ORVANE_SHELL_TEXTS("bash", "source <(orvane completion bash)\n\n"
                                                            "To load it in every new shell, add that line to ~/.bashrc."),
                         kBash));
    completion.add(shell("zsh",
                         ORVANE_SHELL_TEXTS("zsh", "source <(orvane completion zsh)\n\n"
                                                   "To load it in every new shell, add that line to ~/.zshrc after compinit."),
                         kZsh));
    completion.add(shell("fish",
                         ORVANE_SHELL_TEXTS("fish", "orvane completion fish | source\n\n"
                                                    "To load it in every new shell, save it as "
                                                    "~/.config/fish/completions/orvane.fish."),
                         kFish));
    completion.add(shell("powershell",
                         ORVANE_SHELL_TEXTS("powershell", "orvane completion powershell | Out-String | Invoke-Expression\n\n"
                                                          "To load it in every new shell, add that line to your "
                                                          "PowerShell profile."),
                         kPowershell));
}
#undef ORVANE_SHELL_TEXTS

}  // namespace

void addCompletionCommands(Command& root) {
    auto completion = std::make_unique<Command>("completion", "Generate the autocompletion script for the specified shell");
    completion->fillLater(addShellCommands);
    root.add(std::move(completion));

    // The hidden commands keep this pointer and search the tree when they run, not now. The root
    // must therefore stay at its address for as long as they can be called.
    Command* top = &root;
    root.add(candidates("__complete", "Print the completion candidates for the words given", top, false));
    // The zsh and fish scripts show each candidate's help beside it ("v" for verbose). Hidden
    // names count in the help's padding of command names, so they stay within its 11 columns.
    root.add(candidates("__completev", "Print the completion candidates with their help", top, true));
}

}  // namespace orvane::cli
