// The app commands: each builds a key or a record from its flags and makes one service call.

#include "internal/adapters/driving/cli/commands.hpp"
#include "internal/adapters/driving/cli/json_output.hpp"
#include "internal/adapters/driving/cli/list_output.hpp"
#include "internal/adapters/driving/cli/record_lines.hpp"
#include "internal/adapters/driving/cli/service_call.hpp"
#include "internal/config/file_reader.hpp"
#include "internal/core/domain/errors.hpp"
#include "internal/core/domain/record_text.hpp"
#include "internal/settings/read_file.hpp"
#include "internal/support/output.hpp"

namespace orvane::cli {
namespace {

using cmdline::Command;
// Binds the flags to fields of the one Options object that the actions read later, so o has to
// outlive the command. The version is never required, and the name only where nameRequired says
// so; a flag left out simply leaves its field as it was.
void addAppFlags(Command& c, Options& o, bool nameRequired) {
    c.textFlag("org", 'o', &o.organization, "organization name (required)");
    c.textFlag("name", 'n', &o.appName, "application name");
    c.textFlag("version", 'v', &o.appVersion, "application version");
    c.textFlag("region", 'r', &o.region, "region (required)");
    c.markRequired("org");
    c.markRequired("region");
    if (nameRequired) c.markRequired("name");
}

// The fields are filled by position: organization, name, version. All three are texts, so a
// swapped pair would still compile and address another app.
domain::AppKey appKey(const Options& o) { return {o.organization, o.appName, o.appVersion}; }

// The pointer is borrowed, not owned, and may be null; each action checks it before use and ends
// with noService.
ports::AppService* appService(Run& run) { return run.actionServices().AppService.get(); }

// The record is completed, manifest included, before the service is asked for, so an unreadable
// manifest file ends the command without any call to the platform.
int create(Run& run) {
    const Options& o = run.opt;
    const ServiceCall call("Error creating app");
    domain::App app;
    app.Key = appKey(o);
    app.Deployment = o.deployment;
    app.ImagePath = o.imagePath;
    app.DefaultFlavor.Name = o.defaultFlavor;
    // An empty path means no manifest was asked for, and the record's manifest stays empty. The
    // limit is handed to the reader, whose error is reported together with the path.
    if (!o.manifestFile.empty()) {
        auto text = settings::readFileText(o.manifestFile, config::kMaxManifestFileBytes);
        if (!text) return call.fail("failed to read manifest file " + o.manifestFile + ": " + text.error().text());
        app.DeploymentManifest = std::move(*text);
    }
    auto* svc = appService(run);
    if (!svc) return call.noService("app");
    return call.finish(svc->CreateApp(support::Context::Background(), o.region, &app), "Application created successfully\n");
}

int show(Run& run) {
    const Options& o = run.opt;
    // Settled before anything can fail, because the errors that follow are reported in the chosen
    // format too. When the format is refused, the value held in refused is the command's exit
    // status.
    const OutputFormat format = outputFormat(o.output);
    if (format.refused) return *format.refused;
    const ServiceCall call("Error showing app", format.json);
    auto* svc = appService(run);
    if (!svc) return call.noService("app");
    auto app = svc->ShowApp(support::Context::Background(), o.region, appKey(o));
    if (!app) {
        const support::Error& err = app.error();
        // The two known kinds of error get a text of their own; anything else falls through to the
        // general "Error showing app" report. For acme, shop, 1.0 and EU the text is "Application
        // acme/shop (version 1.0) not found in region EU".
        if (domain::IsNotFoundError(err))
            return failWith("Application " + o.organization + "/" + o.appName + " (version " + o.appVersion +
                                ") not found in region " + o.region,
                            format.json);
        if (domain::IsValidationError(err)) return failWith("Validation error: " + err.text(), format.json);
        return call.fail(err);
    }
    // With JSON output the document is all that this function prints, so the heading below must
    // stay out of this branch.
    if (format.json) {
        writeJsonDocument(*app);
        return 0;
    }
    support::writeStdout("Application details:\n" + domain::recordTextRef(*app) + "\n");
    return 0;
}

int list(Run& run) {
    const Options& o = run.opt;
    const OutputFormat format = outputFormat(o.output);
    if (format.refused) return *format.refused;
    const ServiceCall call("Error listing apps", format.json);
    auto* svc = appService(run);
    if (!svc) return call.noService("app");
    const support::Context ctx = support::Context::Background();
    // printList is given two ways to get the same apps: one call that returns them together, and
    // one that passes them to lines as a stream. Both use the same region and key, and must stay
    // alike so that the result does not depend on the way taken. They capture locals by reference,
    // so they may only run before printList returns.
    return printList<domain::App>(
        call, format.json, "Applications:\n", [&] { return svc->ShowApps(ctx, o.region, appKey(o)); },
        [&](RecordLines<domain::App>& lines) { return svc->StreamApps(ctx, o.region, appKey(o), lines); });
}

// Named remove because delete is a C++ keyword; the command itself is called "delete". The key is
// passed on as given, with an empty version if none was set.
int remove(Run& run) {
    const Options& o = run.opt;
    const ServiceCall call("Error deleting app");
    auto* svc = appService(run);
    if (!svc) return call.noService("app");
    return call.finish(svc->DeleteApp(support::Context::Background(), o.region, appKey(o)), "Application deleted successfully\n");
}

// Common base of the four subcommands: it ties the action to the command and adds the shared
// flags, leaving the caller to add those that only one subcommand has.
std::unique_ptr<Command> leaf(Run& run, const char* name, const char* shortText, bool nameRequired, int (*act)(Run&)) {
    auto c = leafCommand(run, name, shortText, act);
    addAppFlags(*c, run.opt, nameRequired);
    return c;
}

// The subcommand is handed to app first and gets its further flags through the returned reference,
// so c is not owned here. These flags exist on create alone, the only action here that reads their
// fields.
void addAppCommands(Command& app, Run& run) {
    Command& c = app.add(leaf(run, "create", "Create a new Orvane application", true, create));
    Options& o = run.opt;
    // The two values are there for completion; create copies the text into the record without
    // comparing it with them.
    c.completeValue(c.textFlag("deployment", 0, &o.deployment, "deployment type (kubernetes or docker)"),
                    {false, {"docker", "kubernetes"}});
    c.textFlag("image-path", 0, &o.imagePath, "container image path");
    c.textFlag("default-flavor", 0, &o.defaultFlavor, "default flavor name");
    c.completeValue(c.textFlag("manifest-file", 0, &o.manifestFile,
                               "path of a deployment manifest file whose text is sent as the app's manifest"),
                    {true, {}});
    // Only show and list take the output flag, as they are the two actions that read o.output.
    addOutputFlag(app.add(leaf(run, "show", "Show details of an Orvane application", true, show)), &o.output);
    addOutputFlag(app.add(leaf(run, "list", "List Orvane applications", false, list)), &o.output);
    app.add(leaf(run, "delete", "Delete an Orvane application", true, remove));
}

}  // namespace

std::unique_ptr<Command> newAppCommand(Run& run) {
    auto app = std::make_unique<Command>("app", "Manage Orvane applications",
                                         "Create, show, list, and delete Orvane applications.");
    // The subcommands are added when the filler runs, not here. It captures run by reference, so
    // run must outlive the command, and it works on self because the local app has by then been
    // handed to the caller.
    app->fillLater([&run](Command& self) { addAppCommands(self, run); });
    return app;
}

}  // namespace orvane::cli
