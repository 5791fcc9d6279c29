// The manual page: the command tree walked in the order its help lists it, then what no help
// text carries (the environment, the settings file, the exit statuses, a deployment file).

#include <algorithm>
#include <string_view>

#include "internal/adapters/driving/cli/commands.hpp"

namespace orvane::cli {
namespace {

using cmdline::Command;
using cmdline::Flag;

// Hyphens are escaped so that flags render as the minus a user types, and a line that would
// start with a control character is guarded.
std::string escape(std::string_view text) {
    // Grows by appending, one source character at a time; escaped text must not pass through here
    // again, or the "\-" made from a hyphen would become "\e\-".
    std::string out;
    // Starts true, so the first character is guarded whether or not the caller puts the text at
    // the start of a line; in mid-line the zero-width \& shows nothing.
    bool lineStart = true;
    for (char c : text) {
        // roff reads a line that opens with a dot or an apostrophe as a request, not as text.
        // ".env\n'x'" therefore comes out as "\&.env\n\&'x'".
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        // Set after the test above, so that a newline arms the guard for the character behind it
        // and any other character disarms it.
        lineStart = c == '\n';
        // A backslash opens a roff escape, so it is written as \e, which prints one.
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

// Blanks and newlines go from both ends, tabs only from the back. The result is a view into the
// caller's text, empty when nothing else was in it, and must not outlive that text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A help text as roff paragraphs. Blank lines part them; an indented paragraph is something
// to type and keeps its lines.
std::string paragraphs(std::string_view text) {
    // The result has no .PP in front of its first paragraph and ends with a newline unless it is
    // empty. Callers that place it after other text write the .PP themselves.
    std::string out;
    while (!text.empty()) {
        // Without a further blank line end is npos: para takes the whole rest and text becomes
        // empty, which ends the loop after this round.
        size_t end = text.find("\n\n");
        std::string_view para = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
        // Looked at before trim, which takes away the two blanks that mark a literal paragraph.
        bool literal = para.starts_with("  ");
        para = trim(para);
        // Extra blank lines in a help text leave paragraphs with nothing in them; skipping these
        // avoids stray .PP requests and empty output lines.
        if (para.empty()) continue;
        if (!out.empty()) out += ".PP\n";
        if (literal) {
            // .nf stops roff from joining the lines, and .RS shifts the block by 4. Both have to
            // be undone by .fi and .RE below, or the rest of the page would stay unfilled and
            // indented.
            out += ".RS 4\n.nf\n";
            while (!para.empty()) {
                size_t nl = para.find('\n');
                // Each line loses its own indentation, as .RS supplies it for the whole block.
                // Escaping line by line also guards each line's first character.
                out += escape(trim(para.substr(0, nl))) + "\n";
                para = nl == std::string_view::npos ? std::string_view() : para.substr(nl + 1);
            }
            out += ".fi\n.RE\n";
        } else {
            // The line breaks inside the paragraph stay in the source; roff fills them into
            // running text, and escape guards whatever follows each of them.
            out += escape(para) + "\n";
        }
    }
    return out;
}

// Gives a .TP item: the tag on one line, the help on the next. A required flag "org" with
// shorthand 'o' and value name "string" becomes "\fB\-o\fR, \fB\-\-org\fR \fIstring\fR", followed
// by its help with "(required)" at the end.
std::string flagEntry(const Flag& f) {
    // The tag is put together from ready roff, so only the flag's name goes through escape;
    // passing the whole tag would turn the font changes into printed backslashes.
    std::string tag;
    if (f.shorthand) tag += "\\fB\\-" + std::string(1, f.shorthand) + "\\fR, ";
    tag += "\\fB\\-\\-" + escape(f.name) + "\\fR";
    // A boolean flag takes no value, so no placeholder is shown for it.
    if (!f.isBool) tag += " \\fI" + std::string(f.valueName) + "\\fR";
    std::string help = f.help();
    // Some help texts may say "(required)" themselves; the search keeps it from standing there
    // twice.
    if (f.required && help.find("(required)") == std::string::npos) help += " (required)";
    // Added before the help is escaped, so hyphens or backslashes in a default value are covered
    // too.
    if (!f.defaultText.empty()) help += " (default \"" + std::string(f.defaultText) + "\")";
    // A tag narrower than the indent would share its line with the help.
    const std::size_t shown = 2 + f.name.size() + (f.shorthand ? 4 : 0) + (f.isBool ? 0 : 1 + f.valueName.size());
    return ".TP\n" + tag + "\n" + (shown < 7 ? ".br\n" : "") + escape(help) + "\n";
}

// Keeps the order it is given, and yields an empty string for a command without flags.
std::string flagList(const std::vector<const Flag*>& flags) {
    std::string out;
    for (const Flag* f : flags) out += flagEntry(*f);
    return out;
}

// The pointers belong to the tree and are good only while it lives; ManPage keeps its root until
// the page is complete. Leaving out a hidden command leaves out its subcommands as well, because
// describeCommands descends only into what is returned here.
std::vector<const Command*> visibleChildren(const Command& c) {
    std::vector<const Command*> out;
    for (const auto& child : c.children())
        if (!child->hidden) out.push_back(child.get());
    // The order is by name, whatever order the commands were added in, so adding one moves no
    // other entry around. Equal names keep their order in the tree.
    std::stable_sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->name() < b->name(); });
    return out;
}

// One subsection per command below the root, depth first, with its own flags; the global
// ones are listed once under OPTIONS.
void describeCommands(const Command& parent, std::string& out) {
    // The walk starts with the children, so the root gets no subsection of its own; NAME,
    // DESCRIPTION and OPTIONS cover it in ManPage. A command without visible children ends the
    // recursion.
    for (const Command* c : visibleChildren(parent)) {
        // parent() is set here, because c was reached as some command's child.
        std::string use = c->parent()->path() + " " + std::string(c->use());
        // A command that can be run shows its use text, one that only groups others shows its
        // path. Below "orvane app", a runnable command with the use text "list" is headed "orvane
        // app list [flags]", while the group itself is headed "orvane app [command]". The quotes
        // make the heading a single argument of .SS.
        out += ".SS \"" + escape(c->action ? use + " [flags]" : c->path() + " [command]") + "\"\n";
        out += paragraphs(c->shortText());
        // paragraphs writes no .PP before its first paragraph, so without this one the long text
        // would run on from the short text.
        if (!c->longText().empty()) out += ".PP\n" + paragraphs(c->longText());
        out += ".PP\nFlags:\n" + flagList(c->localFlags());
        // Appends to the same string, so the subcommands follow their parent directly and come
        // before its next sibling.
        describeCommands(*c, out);
    }
}

// This block and the four after it are finished roff, appended without escape. Hyphens must be
// typed as \- and blank lines avoided, and a new request name has to be added to the list in the
// page's test. Each block opens with .SH and ends with a newline, so they can be joined as they
// are. The raw string ends at the first closing parenthesis followed by a double quote, so the
// text cannot contain that pair. .TQ adds a second tag to the same item, and .IP continues an item
// where .PP would fall back to the margin.
constexpr const char* kEnvironment = R"(.SH ENVIRONMENT
.TP
.B ORVANE_BASE_URL
Base URL of the platform's REST API for the \fBapp\fR and \fBinstance\fR commands.
\fB\-\-base\-url\fR wins over it, and it wins over \fBbase_url\fR of the settings file;
when none of them is set, the platform's public console is used.
.TP
.B ORVANE_USERNAME
.TQ
.B ORVANE_PASSWORD
User name and password with which the \fBapp\fR and \fBinstance\fR commands log in for a
bearer token (after \fB\-\-username\fR and \fB\-\-password\fR, before the settings file).
Only a complete pair logs in; otherwise requests carry no authentication.
.TP
.B ZUMIRA_BASE_URL
Base URL of the platform's REST API for \fBapply\fR; when empty, the command's own default
endpoint. A \fB\-\-base\-url\fR given on the command line wins over it; the settings file
does not change what \fBapply\fR uses.
.TP
.B ZUMIRA_TOKEN
Bearer token for \fBapply\fR. When it is set, the two variables below are ignored.
.TP
.B ZUMIRA_USERNAME
.TQ
.B ZUMIRA_PASSWORD
User name and password with which \fBapply\fR logs in when no token is set; both are needed.
\fB\-\-username\fR and \fB\-\-password\fR given on the command line win over them.
Without a token or the pair, \fBapply\fR stops with an error before it contacts the platform.
.IP
\fBdestroy\fR connects and authenticates exactly as \fBapply\fR does, with these four
variables and the same flags.
.IP
For every command, where the platform echoes a password or token of four bytes or more, as
it is or JSON\-escaped, in an error answer, a failed login or a log line, orvane shows
\fBxxxxx\fR in its place, as it does for the password of a URL's user part.
.TP
.B SSL_CERT_FILE
A file of PEM certificates (a CA bundle) trusted besides the system store, for every command.
.TP
.B SSL_CERT_DIR
Directories of PEM certificates, separated by colons, trusted besides the system store: hashed
as OpenSSL lays them out, or just the \fI.pem\fR files. A file or directory that cannot be
read, or that holds no certificate, stops the command before anything is sent.
.TP
.B HOME
The directory in which the settings file is looked for. When it is unset or empty and no
\fB\-\-config\fR is given, a command that runs prints
.B $HOME is not defined
and exits with status 1.
.TP
.B TMPDIR
Where \fBapp list\fR and \fBinstance list\fR keep the text of a long list past 48 MiB
until the whole answer has been read and found good: an unlinked file, which no directory
shows and which goes with the command. \fI/tmp\fR when unset or empty.
)";

// Many of these names begin with a dot. Where one opens a line, the font escape in front keeps the
// dot out of the first column, where roff would take it for a request; keep that in mind when the
// text is wrapped anew.
constexpr const char* kFiles = R"(.SH FILES
.TP
.I ~/.orvane.yaml
The settings file, with the keys \fBbase_url\fR, \fBusername\fR and \fBpassword\fR.
Without \fB\-\-config\fR, the first of \fI~/.orvane.json\fR, \fI.toml\fR, \fI.yaml\fR,
\fI.yml\fR, \fI.properties\fR, \fI.props\fR, \fI.prop\fR, \fI.hcl\fR, \fI.tfvars\fR,
\fI.dotenv\fR, \fI.env\fR, \fI.ini\fR and last \fI~/.orvane\fR that exists and is not a
directory is read, always as YAML whatever its extension.
.IP
A file named with \fB\-\-config\fR is read in the format its extension names:
\fB.yaml\fR and \fB.yml\fR as YAML, \fB.json\fR as JSON, \fB.toml\fR as TOML, and
\fB.dotenv\fR and \fB.env\fR as lines of \fIKEY\fR=\fIvalue\fR. Any other extension, or none,
is not read.
.IP
A settings file that was read is announced on standard output as
\fBUsing config file:\fR \fIpath\fR before the command's own output. A missing, unreadable or
broken settings file is passed over in silence and the command runs on.
)";

// The member names are typed by hand, not taken from the code that writes the JSON, so a member
// added or renamed there has to be changed here too. The string carries a second section, SCRIPTS,
// which therefore always follows JSON OUTPUT directly.
constexpr const char* kJsonOutput = R"(.SH JSON OUTPUT
With \fB\-\-output json\fR, standard output holds one JSON document, indented by two blanks,
and nothing else. Members keep their names and meaning; new members may be added.
.TP
.B app show, instance show
The record as the platform's API writes it: \fBkey\fR (\fBorganization\fR, \fBname\fR,
\fBversion\fR), \fBdeployment\fR, \fBimage_type\fR, \fBimage_path\fR,
\fBallow_serverless\fR, \fBdefaultFlavor\fR, \fBserverless_config\fR,
\fBdeployment_generator\fR, \fBdeployment_manifest\fR, \fBrequired_outbound_connections\fR
(\fBport_range_max\fR, \fBport_range_min\fR, \fBprotocol\fR, \fBremote_cidr\fR) and
\fBfields\fR for an app; \fBkey\fR (\fBorganization\fR, \fBname\fR, \fBcloudlet_key\fR),
\fBapp_key\fR, \fBflavor\fR, \fBstate\fR, \fBpower_state\fR and \fBfields\fR for an
instance. Empty texts, false and empty lists are left out, as the platform leaves them out.
.TP
.B app list, instance list
An array of such records, \fB[]\fR when there is none.
.TP
.B apply, destroy
An object with \fBchanges\fR (whether the plan has actions), \fBplan\fR and, once the plan
was carried out, \fBresult\fR. Every other line (progress, the plan as text, the log) goes to
standard error. \fBplan\fR: \fBname\fR, \fBdry_run\fR, \fBtotal_actions\fR and
\fBinstances\fR, each with \fBaction\fR, \fBname\fR, \fBregion\fR, \fBcloudlet_org\fR,
\fBcloudlet\fR, \fBflavor\fR, \fBexists\fR, \fBreason\fR and \fBchanges\fR; for
\fBapply\fR also \fBestimated_duration\fR, \fBwarnings\fR and \fBapp\fR with
\fBaction\fR, \fBorganization\fR, \fBname\fR, \fBversion\fR, \fBregion\fR,
\fBexists\fR, \fBmanifest_changed\fR, \fBreason\fR and \fBchanges\fR; for \fBdestroy\fR
\fBapps\fR, a list of such apps. \fBresult\fR: \fBsuccess\fR, \fBerror\fR (on failure),
\fBduration\fR, \fBcompleted_actions\fR and \fBfailed_actions\fR (each with \fBtype\fR,
\fBtarget\fR, for an instance \fBregion\fR, \fBcloudlet_org\fR and \fBcloudlet\fR, and
\fBerror\fR for a failure); for \fBapply\fR also \fBrollback_performed\fR and
\fBrollback_success\fR, for \fBdestroy\fR \fBleft\fR. Without \fB\-\-dry\-run\fR,
\fB\-\-output json\fR needs \fB\-\-auto\-approve\fR.
Under blue\-green and rolling, \fBplan\fR also has \fBsuperseded\fR when older versions
are there: each with \fBapp\fR and \fBinstances\fR, as above, planned \fBDELETE\fR; the
deletion of an older version's app has its \fBversion\fR among the actions.
When the sites of an \fBapply\fR span several regions, \fBplan\fR also has \fBapps\fR,
the app in each region (\fBapp\fR being the first), and the app's completed and failed
actions have its \fBregion\fR.
.PP
On an error standard output stays empty (for \fBapply\fR and \fBdestroy\fR, unless a plan was
made), the error's line goes to standard error and the exit status is unchanged.
.SH SCRIPTS
.TP
.B \-f \-
\fBapply\fR and \fBdestroy\fR read the deployment file from standard input, bounded as a
file is; without \fB\-\-dry\-run\fR this needs \fB\-\-auto\-approve\fR. For standard
input, and for a deployment file that is a pipe such as \fB\-f <(envsubst < deploy.yaml)\fR,
a relative manifest path resolves against the working directory.
.TP
.B \-\-diff
After the plan, \fBapply\fR asks the platform for the app and prints the changes of its
manifest in the form of \fBdiff \-u\fR (\fB\-\-\- platform\fR, \fB+++\fR the manifest file,
three lines of context), then one line per other changed field or outbound rule. In colour only
on a terminal, and never when \fBNO_COLOR\fR is set.
.TP
.B \-\-quiet
Leaves out the transport's lines of each request (\fBHTTP\fR, \fBBODY\fR, \fB[DEBUG]\fR,
\fB[ERR]\fR); the plan, the prompt, the phase lines, errors and the report stay.
.TP
.B \-\-parallelism \fIN\fR
The most platform operations in flight at once, from 1 to 50 (default 5), for the queries of
the plan and for the instance operations that carry it out.
)";

// Also kept by hand: the statuses and quoted messages follow the commands only as long as someone
// updates both. 130 and 143 are 128 plus the signal's number, 2 for SIGINT and 15 for SIGTERM, as
// shells report them. When wrapping the text anew, no line may begin with the dots of an ellipsis.
constexpr const char* kExitStatus = R"(.SH EXIT STATUS
.TP
.B 0
Success; also when help is shown, after an \fBapply \-\-dry\-run\fR, when \fBapply\fR finds
nothing to change, and when the deployment is cancelled at the prompt.
Likewise after a \fBdestroy \-\-dry\-run\fR, when \fBdestroy\fR finds nothing to destroy
(\fBNothing to destroy.\fR), and when the removal is cancelled at the prompt.
.TP
.B 1
Failure: an unknown command, a flag that does not parse, a missing required flag, a failed
call to the platform, an invalid deployment file, missing credentials for \fBapply\fR, or a
deployment that failed (after its rollback).
The rollback of \fBapply\fR deletes what the run created, newest first, then re\-creates what
it deleted from the records read while planning: the app first, then its instances, five at a
time, each call repeated as the deployment's are. Standard error then names what was restored,
and by key what could be neither removed nor restored.
Also when \fBapply\fR asks for confirmation and its standard input ends before any answer
(use \fB\-\-auto\-approve\fR where nobody can answer), and when, with \fB\-\-wait\fR, an
instance reports an error state or is not \fBReady\fR within \fB\-\-timeout\fR (the
deployment is then rolled back).
A \fBdestroy\fR whose deletion failed for good, or that ran past its \fB\-\-timeout\fR, ends
with 1 too, naming what may be left on the platform.
.TP
.B 2
\fBapply\fR or \fBdestroy\fR with \fB\-\-dry\-run \-\-detailed\-exitcode\fR whose plan has
actions; without changes such a run ends with 0, and with 1 on an error.
.TP
.B 130, 143
\fBapply\fR interrupted by SIGINT (130) or SIGTERM (143) during the deployment: the signal is
acknowledged at once with the number of operations in flight, no operation starts after it,
those under way are waited for, and the run rolls back and restores as above, ending with
\fBError: deployment interrupted\fR even when all of them succeeded. A second signal ends it at once,
naming what may be left on the platform and what may be missing from it.
.IP
\fBdestroy\fR interrupted by SIGINT (130) or SIGTERM (143) during the removal: no deletion
starts after the signal, and the run ends once those under way are done, naming what may be
left. A second signal ends it at once. Before the removal starts, a signal ends the run at once
with the same status; nothing was changed.
.IP
No call waits for ever: every platform call of \fBapply\fR, of its rollback and of
\fBdestroy\fR gives up after 2 minutes without an answer. After the first signal the calls under
way get 5 seconds more, then they are cut (\fBCut N operations still in flight 5s after the
interrupt: ...\fR); a cut create is then looked up as a create whose answer was lost, so that
the rollback removes it when it was carried out. When that check fails too, the rollback
deletes it all the same (not found counts as gone) and names it when it cannot
(\fBNot removed, may be left on the platform: ...\fR). The second signal's last line names the calls
still in flight, whose outcome is unknown (\fBIn flight, outcome unknown: ...\fR).
)";

// The samples stand between .nf and .fi so that the YAML keeps its line breaks and indentation. A
// shell line that continues ends in \e, which prints a backslash; a bare one would make roff join
// it with the next line. In the running text a quoted name such as 'US' must not come first on a
// line, since an apostrophe there starts a request.
constexpr const char* kExamples = R"(.SH EXAMPLES
Create and list an application, then start an instance of it:
.PP
.RS 4
.nf
orvane app create \-o acme \-n shop \-v 1.0 \-r EU \-\-deployment docker \e
    \-\-image\-path registry.example.com/acme/shop:1.0
orvane app list \-o acme \-r EU
orvane instance create \-o acme \-n shop\-eu\-1 \-c site1 \-\-cloudlet\-org op \e
    \-a shop \-v 1.0 \-f small \-r EU
.fi
.RE
.PP
A deployment file for \fBorvane apply \-f web.yaml\fR: one Kubernetes application on two
cloudlets, with one outbound rule. The manifest path is relative to the deployment file's
directory. A Docker application has \fBdockerApp\fR with \fBimage\fR (and optionally
\fBmanifestFile\fR) in place of \fBk8sApp\fR; \fBdeploymentStrategy\fR may be left out.
.PP
.RS 4
.nf
kind: orvane\-deployment
metadata:
  name: web
  appVersion: 1.0.0
  organization: acme
spec:
  k8sApp:
    manifestFile: k8s/web.yaml
  infraTemplate:
    \- region: EU
      cloudletOrg: operator\-a
      cloudletName: site\-1
      flavorName: small
    \- region: EU
      cloudletOrg: operator\-b
      cloudletName: site\-2
      flavorName: small
  network:
    outboundConnections:
      \- protocol: tcp
        portRangeMin: 443
        portRangeMax: 443
        remoteCIDR: 0.0.0.0/0
  deploymentStrategy: recreate
.fi
.RE
.PP
The sites may lie in several regions. The platform holds an app once per region, so
\fBapply\fR looks the app up, creates, compares and rolls it back in every region the sites
name, in the order they first name them, and each instance runs the app of its own region.
The plan then has one application line per region, naming it
(\fBApplication 'web' in 'US': CREATE \- Application does not exist\fR), and counts each
one; with a single region the plan reads as it always has.
\fBdestroy\fR removes the app from each of those regions likewise.
.PP
With \fBdeploymentStrategy: rolling\fR a release keeps every site serving: \fBapply\fR
creates the new version's app, then takes the sites in file order, \fBspec.rolling.batchSize\fR
of them at a time (an integer from 1 to 50, default 1): on each site of a batch it creates the
new instance, waits until every instance of the batch reports \fBReady\fR (up to
\fB\-\-timeout\fR, whether \fB\-\-wait\fR is given or not), and only then deletes the older
versions' instances there; last it deletes the older versions' apps. An instance whose own
settings changed under the same version (its flavor) is deleted and created again, site by
site. A change of the app itself (manifest, image, rules) needs a new \fBappVersion\fR.
A failure rolls back the batch in progress and the sites done: the new instances and app are
deleted and the old instances put back.
.PP
.RS 4
.nf
spec:
  deploymentStrategy: rolling
  rolling:
    batchSize: 2
.fi
.RE
.PP
With \fBdeploymentStrategy: blue\-green\fR a new \fBappVersion\fR comes up beside the old
one before the old one goes: \fBapply\fR plans the older versions' app and instances on the
file's sites for removal (\fBDELETE \- superseded by 1.1.0\fR, counted in the total), creates
the new version's app, then all its instances, five at a time, waits until every one reports
\fBReady\fR (up to \fB\-\-timeout\fR, whether \fB\-\-wait\fR is given or not), and only then
deletes the older versions' instances, five at a time, and last their apps. A failure or an
interrupt before the old version is touched deletes what the run created and leaves the old
version as it was; one after it also puts back the old instances and app from the records read
at planning. Either way the platform ends holding one whole version. A change of the app itself
under the same \fBappVersion\fR is refused at planning (\fBthe application changed but
appVersion did not: blue\-green needs a new appVersion (or deploymentStrategy: recreate)\fR);
an instance whose own settings changed under the same version (its flavor) is deleted and
created again, and that site is without an instance meanwhile.
.PP
Preview the changes, then deploy without the prompt:
.PP
.RS 4
.nf
orvane apply \-f web.yaml \-\-dry\-run
orvane apply \-f web.yaml \-\-auto\-approve
.fi
.RE
.PP
Deploy from a job where nobody answers, and wait up to ten minutes for the new instances to
be ready, rolling back if they are not:
.PP
.RS 4
.nf
orvane apply \-f web.yaml \-\-auto\-approve \-\-wait \-\-timeout 10m
.fi
.RE
.PP
Remove what the file deployed, its instances and then its application, giving up after ten
minutes:
.PP
.RS 4
.nf
orvane destroy \-f web.yaml \-\-dry\-run
orvane destroy \-f web.yaml \-\-auto\-approve \-\-timeout 10m
.fi
.RE
)";

}  // namespace

// Puts the page together from top to bottom; the order of the appends is the order of the
// sections. Version and date come from the caller, so the same arguments and the same command tree
// give the same page.
std::string ManPage(const std::string& version, const std::string& date) {
    // Needed only to build the tree: the function reads the commands' texts and carries out none
    // of them. Declared before root, it is destroyed after it.
    Run run;
    auto root = newRootCommand(run);
    // The title line has to come before all other requests. Its arguments are quoted because some
    // contain blanks; a date of 2026-01-02 is written as 2026\-01\-02.
    std::string out = ".TH ORVANE 1 \"" + escape(date) + "\" \"orvane " + escape(version) + "\" \"User Commands\"\n";
    out += ".nh\n.ad l\n";  // paths and flags are neither hyphenated nor stretched
    // The form "name \- description" on one line is what whatis and apropos read, so the separator
    // is written out as roff and not passed through escape.
    out += ".SH NAME\n" + escape(root->name()) + " \\- " + escape(root->shortText()) + "\n";
    out += ".SH SYNOPSIS\n.B " + escape(root->name()) + "\n[\\fIcommand\\fR] [\\fIflags\\fR]\n";
    // Directly after a heading no .PP is needed, which suits the way paragraphs begins its result.
    out += ".SH DESCRIPTION\n" + paragraphs(root->longText());
    out += ".SH OPTIONS\nEvery command accepts these flags, and its own \\fB\\-h\\fR, \\fB\\-\\-help\\fR.\n";
    // The root's own flags are the global ones. describeCommands prints just the local flags of
    // each command, so this is the place where the global ones are explained.
    out += flagList(root->localFlags());
    out += ".SH COMMANDS\n";
    describeCommands(*root, out);
    out += kEnvironment;
    out += kFiles;
    out += kJsonOutput;
    out += kExitStatus;
    out += kExamples;
    return out;
}

}  // namespace orvane::cli
