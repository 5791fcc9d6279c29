// The instance commands: each builds a key or a record from its flags and makes one service call.

#include "internal/adapters/driving/cli/commands.hpp"
#include "internal/adapters/driving/cli/json_output.hpp"
#include "internal/adapters/driving/cli/list_output.hpp"
#include "internal/adapters/driving/cli/record_lines.hpp"
#include "internal/adapters/driving/cli/service_call.hpp"
#include "internal/core/domain/record_text.hpp"
#include "internal/support/output.hpp"

namespace orvane::cli {
namespace {

using cmdline::Command;
// Each flag is given the address of a member of o, so parsing fills the options that the actions
// later read through run.opt. The options must outlive the command.
void addInstanceFlags(Command& c, Options& o) {
    c.textFlag("org", 'o', &o.organization, "organization name (required)");
    c.textFlag("name", 'n', &o.instanceName, "instance name (required)");
    c.textFlag("cloudlet", 'c', &o.cloudletName, "cloudlet name (required)");
    c.textFlag("cloudlet-org", 0, &o.cloudletOrg, "cloudlet organization (required)");
    c.textFlag("region", 'r', &o.region, "region (required)");
    // The names are tied to the flags above only by their text, so a flag renamed there must be
    // renamed here too.
    for (const char* name : {"org", "name", "cloudlet", "cloudlet-org", "region"}) c.markRequired(name);
}

// Both keys are filled by position and all four values are strings, so a swapped pair would still
// compile. For org acme, name web, cloudlet c1 and cloudlet-org telco the key is {acme, web,
// {telco, c1}}: the cloudlet's organization goes before its name.
domain::AppInstanceKey instanceKey(const Options& o) {
    return {o.organization, o.instanceName, domain::CloudletKey{o.cloudletOrg, o.cloudletName}};
}

// A borrowed pointer, still owned by the action services. It may be null, so each action tests it
// and ends through noService before any call.
ports::AppInstanceService* instanceService(Run& run) { return run.actionServices().InstanceService.get(); }

int create(Run& run) {
    const Options& o = run.opt;
    const ServiceCall call("Error creating app instance");
    domain::AppInstance inst;
    inst.Key = instanceKey(o);
    // The app is named under the instance's own organization, as no flag gives it another. The
    // version is not a required flag and may be empty here.
    inst.AppKey = domain::AppKey{o.organization, o.appName, o.appVersion};
    inst.Flavor.Name = o.flavorName;
    auto* svc = instanceService(run);
    if (!svc) return call.noService("app instance");
    return call.finish(svc->CreateAppInstance(support::Context::Background(), o.region, &inst),
                       "Application instance created successfully\n");
}

int show(Run& run) {
    const Options& o = run.opt;
    const OutputFormat format = outputFormat(o.output);
    // The refusal has already been reported on standard error and holds the exit status. Leaving
    // here means that a bad format never reaches the service.
    if (format.refused) return *format.refused;
    const ServiceCall call("Error showing app instance", format.json);
    auto* svc = instanceService(run);
    if (!svc) return call.noService("app instance");
    auto inst = svc->ShowAppInstance(support::Context::Background(), o.region, instanceKey(o));
    if (!inst) return call.fail(inst.error());
    // Returns before the heading below, which would otherwise stand in the same output as the JSON
    // document.
    if (format.json) {
        writeJsonDocument(*inst);
        return 0;
    }
    support::writeStdout("Application instance details:\n" + domain::recordTextRef(*inst) + "\n");
    return 0;
}

// Offers printList two ways to the same records: a call that returns them together and one that
// feeds them to lines. Both ask with the same context, region and key, so the choice cannot change
// what is asked for.
int list(Run& run) {
    const Options& o = run.opt;
    const OutputFormat format = outputFormat(o.output);
    if (format.refused) return *format.refused;
    const ServiceCall call("Error listing app instances", format.json);
    auto* svc = instanceService(run);
    if (!svc) return call.noService("app instance");
    const support::Context ctx = support::Context::Background();
    // The lambdas hold references to locals of this function, so they may be called only before
    // printList returns.
    return printList<domain::AppInstance>(
        call, format.json, "Application instances:\n", [&] { return svc->ShowAppInstances(ctx, o.region, instanceKey(o)); },
        [&](RecordLines<domain::AppInstance>& lines) { return svc->StreamAppInstances(ctx, o.region, instanceKey(o), lines); });
}

// Needs no record, only the key and the region. The command is "delete", which is a reserved word
// in C++ and cannot name the function.
int remove(Run& run) {
    const Options& o = run.opt;
    const ServiceCall call("Error deleting app instance");
    auto* svc = instanceService(run);
    if (!svc) return call.noService("app instance");
    return call.finish(svc->DeleteAppInstance(support::Context::Background(), o.region, instanceKey(o)),
                       "Application instance deleted successfully\n");
}

// The instance flags are added here for all four commands, so list also demands a full key.
std::unique_ptr<Command> leaf(Run& run, const char* name, const char* shortText, int (*act)(Run&)) {
    auto c = leafCommand(run, name, shortText, act);
    addInstanceFlags(*c, run.opt);
    return c;
}

void addInstanceCommands(Command& inst, Run& run) {
    // add returns the command it took over, so the flags that only create has can still be put on
    // it.
    Command& c = inst.add(leaf(run, "create", "Create a new Orvane application instance", create));
    Options& o = run.opt;
    c.textFlag("app", 'a', &o.appName, "application name (required)");
    c.textFlag("version", 'v', &o.appVersion, "application version");
    c.textFlag("flavor", 'f', &o.flavorName, "flavor name (required)");
    c.markRequired("app");
    c.markRequired("flavor");
    // Only show and list take the output flag; create and delete answer with a fixed sentence.
    addOutputFlag(inst.add(leaf(run, "show", "Show details of an Orvane application instance", show)), &o.output);
    addOutputFlag(inst.add(leaf(run, "list", "List Orvane application instances", list)), &o.output);
    inst.add(leaf(run, "delete", "Delete an Orvane application instance", remove));
}

}  // namespace

std::unique_ptr<Command> newInstanceCommand(Run& run) {
    auto inst = std::make_unique<Command>("instance", "Manage Orvane application instances",
                                          "Create, show, list, and delete Orvane application instances.");
    // The subcommands are made inside the callback, not here. It keeps a reference to run, which
    // must therefore outlive the command.
    inst->fillLater([&run](Command& self) { addInstanceCommands(self, run); });
    return inst;
}

}  // namespace orvane::cli
