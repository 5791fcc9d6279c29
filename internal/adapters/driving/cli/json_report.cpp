/*
 * Gathers one JSON document during a run and prints it at the end. While the report is on,
 * descriptor 1 points at standard error, so ordinary output stays out of the document. plan and
 * result each store a compact object as text, a later call replacing the earlier one; finish puts
 * standard output back, joins the pieces and prints them. The helpers above the class write into a
 * writer that the caller has opened, and some write their own key while others leave it to the
 * caller.
 */
#include "internal/adapters/driving/cli/json_report.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "internal/adapters/driving/cli/json_output.hpp"
#include "internal/support/duration.hpp"
#include "internal/support/json_writer.hpp"

namespace orvane::cli {
namespace {

using support::JsonWriter;

void text(JsonWriter& w, std::string_view name, const std::string& value) { w.key(name).string(value); }

// One object, its members written by `members`.
template <class Members>
std::string object(Members&& members) {
    // The callback runs inside the open object, so it must write complete key and value pairs and
    // close whatever it opens.
    JsonWriter w;
    w.beginObject();
    members(w);
    w.endObject();
    return w.take();
}

// Writes a bare object without a key, so that it serves both as the value of "app" and as an
// element of an array.
void appAction(JsonWriter& w, const apply::AppAction& a) {
    w.beginObject();
    text(w, "action", a.Type);
    // An action without a desired app leaves out these four members rather than writing them
    // empty.
    if (a.Desired) {
        text(w, "organization", a.Desired->Organization);
        text(w, "name", a.Desired->Name);
        text(w, "version", a.Desired->Version);
        text(w, "region", a.Desired->Region);
    }
    w.key("exists").boolean(a.Current != nullptr);
    w.key("manifest_changed").boolean(a.ManifestChanged);
    text(w, "reason", a.Reason);
    w.key("changes").stringList(a.Changes);
    w.endObject();
}

void instanceAction(JsonWriter& w, const apply::InstanceAction& a) {
    w.beginObject();
    text(w, "action", a.Type);
    text(w, "name", a.InstanceName);
    text(w, "region", a.Target.Region);
    text(w, "cloudlet_org", a.Target.CloudletOrg);
    text(w, "cloudlet", a.Target.CloudletName);
    text(w, "flavor", a.Target.FlavorName);
    w.key("exists").boolean(a.Current != nullptr);
    text(w, "reason", a.Reason);
    w.key("changes").stringList(a.Changes);
    w.endObject();
}

// Writes its own key, unlike the action writers above, so it may be called only inside an open
// object.
void instanceActions(JsonWriter& w, const std::vector<apply::InstanceAction>& actions) {
    w.key("instances").beginArray();
    for (const auto& a : actions) instanceAction(w, a);
    w.endArray();
}

// The old versions that blue-green and rolling retire, each with its instances.
void superseded(JsonWriter& w, const std::vector<apply::SupersededVersion>& versions) {
    w.key("superseded").beginArray();
    for (const auto& v : versions) {
        w.beginObject();
        w.key("app");
        appAction(w, v.App);
        instanceActions(w, v.Instances);
        w.endObject();
    }
    w.endArray();
}

// appRegions: the app's results name their region too, as when the sites span several.
void actionResults(JsonWriter& w, std::string_view name, const std::vector<apply::ActionResult>& results,
                   bool appRegions = false) {
    w.key(name).beginArray();
    for (const auto& r : results) {
        w.beginObject();
        text(w, "type", r.Type);
        text(w, "target", r.Target);
        // An instance's result names its region below in any case. This line is for app results
        // only, so the key is never written twice.
        if (!r.Instance && appRegions) text(w, "region", r.Region);
        if (r.Instance) {
            text(w, "region", r.Instance->Region);
            text(w, "cloudlet_org", r.Instance->CloudletOrg);
            text(w, "cloudlet", r.Instance->CloudletName);
        }
        if (r.AppVersion) text(w, "version", *r.AppVersion);
        if (r.Error) text(w, "error", r.Error->text());
        w.endObject();
    }
    w.endArray();
}

// Both plans begin alike, and so do both results; `rest` writes what follows.
template <class Plan, class Rest>
std::string planObject(const Plan& p, Rest&& rest) {
    // The template relies on both plan types having the same member names. The common members come
    // first, then those that rest adds.
    return object([&](JsonWriter& w) {
        text(w, "name", p.ConfigName);
        w.key("dry_run").boolean(p.DryRun);
        w.key("total_actions").integer(p.TotalActions);
        rest(w);
    });
}

template <class Result, class Rest>
std::string resultObject(const Result& r, bool appRegions, Rest&& rest) {
    // The error member is absent when there is none, while both action lists are written even when
    // empty.
    return object([&](JsonWriter& w) {
        w.key("success").boolean(r.Success);
        if (r.Error) text(w, "error", r.Error->text());
        text(w, "duration", support::formatDuration(r.Duration));
        actionResults(w, "completed_actions", r.CompletedActions, appRegions);
        actionResults(w, "failed_actions", r.FailedActions, appRegions);
        rest(w);
    });
}

}  // namespace

JsonReport::JsonReport(bool on) {
    if (!on) return;
    // Kept apart from 0-2 and from what the run opens, closed in any program it might start.
    saved_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    // If the redirection fails, standard output is still the original, so the copy is closed and
    // saved_ says that there is nothing to restore.
    if (saved_ >= 0 && ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        ::close(saved_);
        saved_ = -1;
    }
}

// Covers a run that ends without finish, so that standard output does not stay pointed at standard
// error.
JsonReport::~JsonReport() { restore(); }

void JsonReport::restore() {
    // Makes a second call harmless: finish restores first, and the destructor calls this again.
    if (saved_ < 0) return;
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    // Left as it was, the number could by then belong to another file, which the next call would
    // copy over standard output and close.
    saved_ = -1;
}

// Only stores the text. Nothing may reach standard output before finish.
void JsonReport::plan(const apply::DeploymentPlan& p, const std::vector<std::string>& warnings) {
    plan_ = planObject(p, [&](JsonWriter& w) {
        text(w, "estimated_duration", support::formatDuration(p.EstimatedDuration));
        w.key("app");
        appAction(w, p.AppAction);
        // Sites in several regions: the app in each, "app" being the first.
        if (p.SpansRegions()) {
            // Comes in addition to "app", so a reader of "app" finds it whether or not the plan
            // spans regions.
            w.key("apps").beginArray();
            for (const auto* a : p.AppActions()) appAction(w, *a);
            w.endArray();
        }
        instanceActions(w, p.InstanceActions);
        // Written only when there are old versions; "warnings" below is always there, if need be
        // as an empty array.
        if (!p.Superseded.empty()) superseded(w, p.Superseded);
        w.key("warnings").stringList(warnings);
    });
    // Kept outside the plan's text because it becomes a member of the outer document: a plan of 0
    // actions gives false, one of 3 gives true.
    changes_ = p.TotalActions > 0;
}

// Here "apps" is always written and there is no single "app", unlike the deployment plan.
void JsonReport::plan(const apply::DestroyPlan& p) {
    plan_ = planObject(p, [&](JsonWriter& w) {
        w.key("apps").beginArray();
        for (const auto& a : p.AppActions) appAction(w, a);
        w.endArray();
        instanceActions(w, p.InstanceActions);
    });
    changes_ = p.TotalActions > 0;
}

void JsonReport::result(const apply::ExecutionResult& r) {
    // A result may carry no plan; it is tested first, and app results then go without a region.
    result_ = resultObject(r, r.Plan && r.Plan->SpansRegions(), [&](JsonWriter& w) {
        w.key("rollback_performed").boolean(r.RollbackPerformed);
        w.key("rollback_success").boolean(r.RollbackSuccess);
    });
}

void JsonReport::result(const apply::DestroyResult& r) {
    result_ = resultObject(r, false, [&](JsonWriter& w) { w.key("left").stringList(r.Left); });
}

void JsonReport::finish() {
    // Asked before restore, which resets saved_.
    const bool wanted = on();
    restore();
    // Without a plan there is no document at all, not an empty one.
    if (!wanted || plan_.empty()) return;
    // The pieces are whole values from the one writer, joined as its text.
    std::string doc = std::string("{\"changes\":") + (changes_ ? "true" : "false") + ",\"plan\":" + plan_;
    // A plan with no stored result gives {"changes":true,"plan":{...}}; after a result the
    // "result" member follows. The document goes to the real standard output, since restore has
    // already run.
    if (!result_.empty()) doc += ",\"result\":" + result_;
    writeJsonText(doc + "}");
}

}  // namespace orvane::cli
