#include "internal/cmdline/command.hpp"

#include <algorithm>
#include <cctype>

#include "internal/cmdline/quote.hpp"
#include "internal/support/lower_case.hpp"
#include "internal/support/output.hpp"

namespace orvane::cmdline {
namespace {

constexpr size_t kMinNamePadding = 11;
constexpr size_t kSuggestDistance = 2;

std::string_view rtrim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

size_t distance(std::string_view a, std::string_view b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

bool isFlagWord(const std::string& s) { return s.size() >= 2 && s[0] == '-'; }

// Whether the flag word s takes the following word as its value. knownOnly: an unknown
// flag takes nothing (completion); otherwise an unknown "--x" or "-x" is taken to want one.
bool takesNext(Command& cmd, const std::string& s, bool knownOnly) {
    if (s[1] == '-') {
        if (s.find('=') != std::string::npos) return false;
        Flag* f = cmd.flag(std::string_view(s).substr(2));
        if (!f) return !knownOnly;
        return !f->isBool;
    }
    std::string_view cluster = std::string_view(s).substr(1);
    for (size_t j = 0; j < cluster.size(); ++j) {
        Flag* f = cmd.shortFlag(cluster[j]);
        if (!f) return !knownOnly && cluster.size() == 1;
        if (cluster.size() - j > 2 && cluster[j + 1] == '=') return false;
        if (f->isBool) continue;
        return j + 1 == cluster.size();
    }
    return false;
}

// Index of the first word that is neither a flag nor a flag's value; npos when none
// comes before the end or before "--".
size_t firstWord(Command& cmd, const std::vector<std::string>& words) {
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& s = words[i];
        if (s == "--") return std::string::npos;
        if (isFlagWord(s)) {
            if (takesNext(cmd, s, false)) ++i;
            continue;
        }
        return i;
    }
    return std::string::npos;
}

struct Found {
    Command* cmd;
    std::vector<std::string> rest;
    std::optional<std::string> unknown;  // the first word at the root that names no command
};

Found find(Command& root, std::vector<std::string> words) {
    Command* cur = &root;
    for (;;) {
        size_t i = firstWord(*cur, words);
        if (i == std::string::npos) break;
        Command* next = cur->child(words[i]);
        if (!next) {
            if (!cur->parent() && !cur->children().empty()) {
                std::string word = words[i];
                return {cur, std::move(words), std::move(word)};
            }
            break;
        }
        words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
        cur = next;
    }
    return {cur, std::move(words), std::nullopt};
}

std::optional<bool> parseBool(std::string_view v) {
    if (v == "1" || v == "t" || v == "T" || v == "TRUE" || v == "true" || v == "True") return true;
    if (v == "0" || v == "f" || v == "F" || v == "FALSE" || v == "false" || v == "False") return false;
    return std::nullopt;
}

std::optional<std::string> setValue(Flag& f, std::string_view value) {
    if (f.isBool) {
        auto b = parseBool(value);
        if (!b) {
            std::string shown = f.shorthand ? std::string("-") + f.shorthand + ", --" : "--";
            shown += f.name;
            return "invalid argument " + quote(value) + " for " + quote(shown) +
                   " flag: strconv.ParseBool: parsing " + quote(value) + ": invalid syntax";
        }
        *f.boolean = *b;
    } else if (f.list) {
        f.list->emplace_back(value);
    } else {
        *f.text = std::string(value);
    }
    f.changed = true;
    return std::nullopt;
}

// Fills the flags from words; the other words go to args.
std::optional<std::string> parseFlags(Command& cmd, const std::vector<std::string>& words,
                                      std::vector<std::string>& args) {
    for (size_t i = 0; i < words.size();) {
        const std::string& s = words[i++];
        if (!isFlagWord(s)) {
            args.push_back(s);
            continue;
        }
        if (s == "--") {
            args.insert(args.end(), words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
            break;
        }
        if (s[1] == '-') {
            std::string_view body = std::string_view(s).substr(2);
            if (body.empty() || body[0] == '-' || body[0] == '=') return "bad flag syntax: " + s;
            size_t eq = body.find('=');
            std::string_view name = body.substr(0, eq);
            Flag* f = cmd.flag(name);
            if (!f) return "unknown flag: --" + std::string(name);
            std::optional<std::string> err;
            if (eq != std::string_view::npos) {
                err = setValue(*f, body.substr(eq + 1));
            } else if (f->isBool) {
                err = setValue(*f, "true");
            } else if (i < words.size()) {
                err = setValue(*f, words[i++]);
            } else {
                return "flag needs an argument: --" + std::string(name);
            }
            if (err) return err;
            continue;
        }
        std::string_view cluster = std::string_view(s).substr(1);
        for (size_t j = 0; j < cluster.size(); ++j) {
            char c = cluster[j];
            Flag* f = cmd.shortFlag(c);
            std::string letter = quoteRune(static_cast<unsigned char>(c));
            if (!f) return "unknown shorthand flag: " + letter + " in -" + std::string(cluster);
            std::optional<std::string> err;
            bool rest = true;  // the rest of the cluster was used as a value
            if (cluster.size() - j > 2 && cluster[j + 1] == '=') {
                err = setValue(*f, cluster.substr(j + 2));
            } else if (f->isBool) {
                err = setValue(*f, "true");
                rest = false;
            } else if (j + 1 < cluster.size()) {
                err = setValue(*f, cluster.substr(j + 1));
            } else if (i < words.size()) {
                err = setValue(*f, words[i++]);
            } else {
                return "flag needs an argument: " + letter + " in -" + std::string(cluster);
            }
            if (err) return err;
            if (rest) break;
        }
    }
    return std::nullopt;
}

// The width of a flag's part of its table line: "  -x, --name string" or "      --name string".
size_t headWidth(const Flag& f) { return 8 + f.name.size() + (f.isBool ? 0 : 1 + f.valueName.size()); }

// Appends the table of flags to out, without a line feed after the last line.
void appendFlagTable(std::string& out, const std::vector<const Flag*>& flags) {
    size_t width = 0;
    for (const Flag* f : flags) width = std::max(width, headWidth(*f));
    for (size_t k = 0; k < flags.size(); ++k) {
        const Flag& f = *flags[k];
        if (k) out += '\n';
        if (f.shorthand) {
            out.append("  -").append(1, f.shorthand).append(", --");
        } else {
            out.append("      --");
        }
        out.append(f.name);
        if (!f.isBool) out.append(" ").append(f.valueName);
        out.append(width - headWidth(f) + 3, ' ');
        out.append(f.usage);
        if (!f.usageSubject.empty()) out.append(" ").append(f.usageSubject);
        if (!f.isBool && !f.defaultText.empty()) out.append(" (default ").append(quote(f.defaultText)).append(")");
    }
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
}

void sortByName(std::vector<const Flag*>& flags) {
    std::stable_sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
}

}  // namespace

Command::Command(std::string_view use, std::string_view shortText, std::string_view longText)
    : use_(use), name_(use.substr(0, use.find(' '))), short_(shortText), long_(longText) {
    boolFlag("help", 'h', &help_, "help for").usageSubject = name_;
}

Command& Command::add(std::unique_ptr<Command> child) {
    child->parent_ = this;
    children_.push_back(std::move(child));
    return *children_.back();
}

Flag& Command::textFlag(std::string_view name, char shorthand, std::string* target, std::string_view usage) {
    return flags_.add(Flag{name, shorthand, usage, false, target, nullptr, {}, false, false});
}

Flag& Command::boolFlag(std::string_view name, char shorthand, bool* target, std::string_view usage) {
    return flags_.add(Flag{name, shorthand, usage, true, nullptr, target, {}, false, false});
}

Flag& Command::listFlag(std::string_view name, char shorthand, std::vector<std::string>* target, std::string_view usage) {
    Flag& f = flags_.add(Flag{name, shorthand, usage, false, nullptr, nullptr, {}, false, false});
    f.list = target;
    f.valueName = "stringArray";
    return f;
}

Flag& Command::persistentTextFlag(std::string_view name, char shorthand, std::string* target, std::string_view usage) {
    Flag& f = textFlag(name, shorthand, target, usage);
    f.persistent = true;
    return f;
}

Flag& Command::persistentBoolFlag(std::string_view name, char shorthand, bool* target, std::string_view usage) {
    Flag& f = boolFlag(name, shorthand, target, usage);
    f.persistent = true;
    return f;
}

bool Command::markRequired(std::string_view name) {
    fill();
    for (Flag& f : flags_)
        if (f.name == name) return f.required = true;
    return false;
}

void Command::completeValue(const Flag& flag, ValueCompletion how) { valueCompletions_.emplace_back(&flag, std::move(how)); }

const ValueCompletion* Command::valueCompletion(const Flag& flag) const {
    for (const Command* c = this; c; c = c->parent_)
        for (const auto& [f, how] : (c->fill(), c->valueCompletions_))
            if (f == &flag) return &how;
    return nullptr;
}

void Command::setVersion(std::string_view line) {
    version_ = line;
    boolFlag("version", 0, &versionGiven_, "version for").usageSubject = name_;
}

std::string Command::path() const {
    std::string out = parent_ ? parent_->path() + " " : std::string();
    return out.append(name_);
}

Command& Command::root() { return parent_ ? parent_->root() : *this; }

// The child comes back filled: whoever looks it up is about to use it.
Command* Command::child(std::string_view name) const {
    for (const auto& c : children())
        if (c->name_ == name) {
            c->fill();
            return c.get();
        }
    return nullptr;
}

// Own flags first, then the persistent ones of the ancestors, nearest first.
template <class Match>
Flag* Command::findFlag(Match match) {
    for (Command* c = this; c; c = c->parent_) {
        c->fill();
        for (Flag& f : c->flags_)
            if ((c == this || f.persistent) && match(f)) return &f;
    }
    return nullptr;
}

Flag* Command::flag(std::string_view name) {
    return findFlag([name](const Flag& f) { return f.name == name; });
}

Flag* Command::shortFlag(char letter) {
    return findFlag([letter](const Flag& f) { return f.shorthand == letter; });
}

std::vector<const Flag*> Command::localFlags() const {
    fill();
    std::vector<const Flag*> out;
    out.reserve(flags_.size());
    for (const Flag& f : flags_) out.push_back(&f);
    sortByName(out);
    return out;
}

std::vector<const Flag*> Command::allFlags() const {
    std::vector<const Flag*> out = localFlags();
    std::vector<const Flag*> inherited = inheritedFlags();
    out.insert(out.end(), inherited.begin(), inherited.end());
    sortByName(out);
    return out;
}

std::vector<const Flag*> Command::inheritedFlags() const {
    std::vector<const Flag*> out;
    for (const Command* c = parent_; c; c = c->parent_) {
        c->fill();
        for (const Flag& f : c->flags_)
            if (f.persistent) out.push_back(&f);
    }
    sortByName(out);
    return out;
}

bool Command::hasVisibleChildren() const {
    const auto& all = children();
    return std::any_of(all.begin(), all.end(), [](const auto& c) { return !c->hidden; });
}

std::string Command::usageText() const {
    std::string out;
    appendUsage(out);
    return out;
}

// The usage block is written into one text, which the help reserves whole once.
void Command::appendUsage(std::string& out) const {
    out += "Usage:";
    bool subs = hasVisibleChildren();
    if (action) {
        out += "\n  ";
        if (parent_) out.append(parent_->path()).append(" ");
        out.append(use_).append(" [flags]");
    }
    std::string self = subs ? path() : std::string();
    if (subs) {
        out.append("\n  ").append(self).append(" [command]");
        size_t pad = kMinNamePadding;
        for (const auto& c : children_) pad = std::max(pad, c->name_.size());
        std::vector<const Command*> sorted;
        sorted.reserve(children_.size());
        for (const auto& c : children_)
            if (!c->hidden) sorted.push_back(c.get());
        std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name_ < b->name_; });
        out += "\n\nAvailable Commands:";
        for (const Command* c : sorted) {
            out.append("\n  ").append(c->name_);
            out.append(pad - c->name_.size(), ' ');
            out.append(" ").append(c->short_);
        }
    }
    if (auto local = localFlags(); !local.empty()) {
        out += "\n\nFlags:\n";
        appendFlagTable(out, local);
    }
    if (auto inherited = inheritedFlags(); !inherited.empty()) {
        out += "\n\nGlobal Flags:\n";
        appendFlagTable(out, inherited);
    }
    if (subs) out.append("\n\nUse \"").append(self).append(" [command] --help\" for more information about a command.");
    out += '\n';
}

std::string Command::helpText() const {
    std::string out;
    out.reserve(2048);
    std::string_view text = long_.empty() ? short_ : long_;
    if (!text.empty()) out.append(rtrim(text)).append("\n\n");
    if (action || !children().empty()) appendUsage(out);
    return out;
}

void addHelpCommand(Command& root) {
    auto help = std::make_unique<Command>("help [command]", "Help about any command");
    Command* self = help.get();
    help->action = [self](Command&, const std::vector<std::string>& args) {
        Command& top = self->root();
        Found found = find(top, args);
        if (found.unknown) {
            support::writeStderr("Unknown help topic " + quoteList(args) + "\n" + top.usageText());
        } else {
            support::writeStdout(found.cmd->helpText());
        }
        return 0;
    };
    root.add(std::move(help));
}

Outcome execute(Command& root, const std::vector<std::string>& args, const std::vector<Initializer>& initializers) {
    Found found = find(root, args);
    Command& cmd = *found.cmd;
    if (found.unknown) {
        std::string text = "unknown command " + quote(*found.unknown) + " for " + quote(cmd.path());
        std::string typed = support::lowerCase(*found.unknown);
        std::string suggestions;
        for (const auto& c : root.children()) {
            if (c->hidden) continue;
            std::string name = support::lowerCase(c->name());
            if (distance(typed, name) <= kSuggestDistance || name.starts_with(typed))
                suggestions.append("\t").append(c->name()).append("\n");
        }
        if (!suggestions.empty()) text += "\n\nDid you mean this?\n" + suggestions;
        support::writeStderr("Error: " + text + "\nRun '" + cmd.path() + " --help' for usage.\n");
        return {1, text};
    }

    std::vector<std::string> rest;
    bool help = false;
    if (cmd.parsesFlags) {
        if (auto err = parseFlags(cmd, found.rest, rest)) {
            support::writeStderr("Error: " + *err + "\n" + cmd.usageText() + "\n");
            return {1, err};
        }
        Flag* h = cmd.flag("help");
        help = h && h->boolean && *h->boolean;
    } else {
        rest = std::move(found.rest);
    }
    if (!help && !cmd.versionRequested().empty()) {
        support::writeStdout(std::string(cmd.versionRequested()) + "\n");
        return {0, std::nullopt};
    }
    if (help || !cmd.action) {
        support::writeStdout(cmd.helpText());
        return {0, std::nullopt};
    }
    if (cmd.runsInitializers) {
        for (const Initializer& init : initializers)
            if (int status = init(); status != 0) return {status, std::nullopt};
    }
    std::vector<std::string_view> missing;
    for (const Flag* f : cmd.allFlags())
        if (f->required && !f->changed) missing.push_back(f->name);
    if (!missing.empty()) {
        std::string names;
        for (size_t k = 0; k < missing.size(); ++k) names.append(k ? "\", \"" : "").append(missing[k]);
        std::string text = "required flag(s) \"" + names + "\" not set";
        support::writeStderr("Error: " + text + "\n" + cmd.usageText() + "\n");
        return {1, text};
    }
    return {cmd.action(cmd, rest), std::nullopt};
}

namespace {

// The flag whose value the last word of before is waiting for, when its words end in one.
const Flag* awaitingValue(Command& cmd, const std::vector<std::string>& before) {
    if (before.empty() || !isFlagWord(before.back()) || before.back() == "--" || !takesNext(cmd, before.back(), true))
        return nullptr;
    const std::string& s = before.back();
    return s[1] == '-' ? cmd.flag(std::string_view(s).substr(2)) : cmd.shortFlag(s.back());
}

}  // namespace

Completion completion(Command& root, const std::vector<std::string>& words) {
    Completion out;
    if (words.empty()) return out;
    std::vector<std::string> before(words.begin(), words.end() - 1);
    Command& cmd = *find(root, before).cmd;
    if (cmd.parsesFlags) {
        if (const Flag* f = awaitingValue(cmd, before)) {
            if (const ValueCompletion* how = cmd.valueCompletion(*f)) {
                out.files = how->files;
                for (const auto& v : how->values)
                    if (v.starts_with(words.back())) out.candidates.push_back({v, ""});
            }
            return out;
        }
    }
    out.candidates = completeWithHelp(root, words);
    return out;
}

std::vector<Candidate> completeWithHelp(Command& root, const std::vector<std::string>& words) {
    std::vector<Candidate> out;
    if (words.empty()) return out;
    const std::string& typed = words.back();
    std::vector<std::string> before(words.begin(), words.end() - 1);
    Found found = find(root, before);
    Command& cmd = *found.cmd;
    if (!cmd.parsesFlags) return out;
    if (awaitingValue(cmd, before)) return out;
    if (!typed.empty() && typed[0] == '-') {
        for (const Flag* f : cmd.allFlags())
            if (std::string name = "--" + std::string(f->name); name.starts_with(typed))
                out.push_back({std::move(name), f->help()});
        return out;
    }
    for (const auto& c : cmd.children())
        if (!c->hidden && c->name().starts_with(typed))
            out.push_back({std::string(c->name()), std::string(c->shortText())});
    std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.word < b.word; });
    return out;
}

std::vector<std::string> complete(Command& root, const std::vector<std::string>& words) {
    std::vector<std::string> out;
    for (auto& c : completeWithHelp(root, words)) out.push_back(std::move(c.word));
    return out;
}

}  // namespace orvane::cmdline
