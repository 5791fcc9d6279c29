#pragma once
// A small command-line parser: a tree of commands with persistent and local flags,
// required flags, initializers, generated help and usage, and the standard help command.
// It knows nothing of the program that uses it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cmdline/flag_list.hpp"

namespace orvane::cmdline {

class Command;

// What completion offers for a flag's value: the shell's file names, or these known values.
struct ValueCompletion {
    bool files = false;
    std::vector<std::string> values;
};

// An action gets the found command and its extra words and returns the exit status.
using Action = std::function<int(Command&, const std::vector<std::string>&)>;
// Runs before an action; a non-zero result ends the run with that exit status.
using Initializer = std::function<int()>;
// Adds a command's flags and subcommands to it.
using Filler = std::function<void(Command&)>;

class Command {
public:
    // use: the name, optionally followed by a description of the arguments ("help [command]").
    // Like every text of the tree, the texts are kept as views: literals, or texts that
    // outlive the tree.
    Command(std::string_view use, std::string_view shortText, std::string_view longText = {});
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    Action action;                 // none: the command shows its help
    bool hidden = false;           // left out of listings and suggestions
    bool runsInitializers = true;  // false: the initializers are skipped for this command
    bool parsesFlags = true;       // false: every word after the command is an argument

    Command& add(std::unique_ptr<Command> child);
    // Defers adding the flags and subcommands to fill, which runs once, when a command line
    // walks into this command or something asks for its flags or subcommands: a run builds
    // only the part of the tree it uses. Everything else about the command is set beforehand.
    void fillLater(Filler fill) { filler_ = std::move(fill); }

    // Targets must outlive the command. The returned flag stays at its address.
    Flag& textFlag(std::string_view name, char shorthand, std::string* target, std::string_view usage);
    Flag& boolFlag(std::string_view name, char shorthand, bool* target, std::string_view usage);
    // A text flag that may be given many times; each value is appended to target.
    Flag& listFlag(std::string_view name, char shorthand, std::vector<std::string>* target, std::string_view usage);
    Flag& persistentTextFlag(std::string_view name, char shorthand, std::string* target, std::string_view usage);
    Flag& persistentBoolFlag(std::string_view name, char shorthand, bool* target, std::string_view usage);
    // Marks a flag of this command (local or persistent) as required; false if there is none.
    bool markRequired(std::string_view name);
    // A --version flag of this command alone that prints line and a newline, before any
    // action or initializer runs (help still wins).
    void setVersion(std::string_view line);
    // The line when --version was given, else empty.
    std::string_view versionRequested() const { return versionGiven_ ? version_ : std::string_view(); }

    std::string_view use() const { return use_; }
    std::string_view name() const { return name_; }
    std::string_view shortText() const { return short_; }
    std::string_view longText() const { return long_; }
    std::string path() const;
    Command* parent() const { return parent_; }
    Command& root();
    const std::vector<std::unique_ptr<Command>>& children() const {
        fill();
        return children_;
    }
    Command* child(std::string_view name) const;

    // A flag this command accepts (its own, then the persistent ones of its ancestors).
    Flag* flag(std::string_view name);
    Flag* shortFlag(char letter);

    // Sorted by long name: the command's own flags, its ancestors' persistent ones, both.
    std::vector<const Flag*> localFlags() const;
    std::vector<const Flag*> inheritedFlags() const;
    std::vector<const Flag*> allFlags() const;

    // Completion of the value of flag, one of this command's own or persistent flags.
    void completeValue(const Flag& flag, ValueCompletion how);
    // How the value of a flag this command accepts is completed; none when nothing is known.
    const ValueCompletion* valueCompletion(const Flag& flag) const;

    std::string helpText() const;   // what --help prints
    std::string usageText() const;  // the usage block, ending with one line feed

private:
    bool hasVisibleChildren() const;
    template <class Match>
    Flag* findFlag(Match match);
    // Runs the deferred filler, if any; a tree's commands are never const objects.
    void fill() const {
        if (filler_) {
            Filler f = std::move(filler_);
            filler_ = nullptr;
            f(const_cast<Command&>(*this));
        }
    }
    void appendUsage(std::string& out) const;

    std::string_view use_, name_, short_, long_;
    Command* parent_ = nullptr;
    std::vector<std::unique_ptr<Command>> children_;
    FlagList flags_;  // local and persistent ones
    mutable Filler filler_;
    bool help_ = false;
    bool versionGiven_ = false;
    std::string_view version_;
    std::vector<std::pair<const Flag*, ValueCompletion>> valueCompletions_;
};

// Adds the standard "help [command]" command to root.
void addHelpCommand(Command& root);

// What a run ended with. When error is set, the parser has already shown it on standard
// error; the caller decides what else to do with it.
struct Outcome {
    int status = 0;
    std::optional<std::string> error;
};

// Runs one command line (the words after the program's name).
Outcome execute(Command& root, const std::vector<std::string>& args, const std::vector<Initializer>& initializers);

// Candidates for the last word of words (the one being typed), one per entry: subcommand
// names, or long flags when the word starts with "-". Nothing while a flag awaits its value.
std::vector<std::string> complete(Command& root, const std::vector<std::string>& words);

// The same candidates, each with its one-line help: a command's short text, a flag's usage.
struct Candidate {
    std::string word;
    std::string help;
};
std::vector<Candidate> completeWithHelp(Command& root, const std::vector<std::string>& words);

// What the shell is to offer for the last word: the candidates, or, for the value of a flag
// that names a file, the shell's own file names (files set, no candidates).
struct Completion {
    std::vector<Candidate> candidates;
    bool files = false;
};
Completion completion(Command& root, const std::vector<std::string>& words);

}  // namespace orvane::cmdline
