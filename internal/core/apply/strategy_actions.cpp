// The recreate strategy's single actions and their retry loops.

#include <algorithm>

#include "internal/core/apply/action_retry.hpp"
#include "internal/core/apply/create_check.hpp"
#include "internal/core/apply/create_records.hpp"
#include "internal/core/apply/parallel_runner.hpp"
#include "internal/core/apply/request_context.hpp"
#include "internal/core/apply/resource_names.hpp"
#include "internal/core/apply/strategy_recreate.hpp"
#include "internal/support/lower_case.hpp"

namespace orvane::apply {

using support::Context;
using support::Error;
using support::Status;

namespace {

using Clock = std::chrono::steady_clock;

// Notes an attempt that failed without an answer that tells: it may have been carried out.
Status noting(Status st, bool& unanswered) {
    // The flag is set but never cleared: one unanswered attempt marks the whole action, even if a
    // later attempt is plainly refused, because the earlier request may have taken effect.
    if (!st && (classifyCreateFailure(st.error()) == CreateFailure::Unknown || followsUnknownSend(st.error())))
        unanswered = true;
    return st;
}

}  // namespace

// Each task writes only the slot of its own index, so the results need no lock and keep the order
// of `actions` whichever finishes first. A failure is stored in its slot as a result and does not
// stop the other actions.
std::vector<ActionResult> RecreateStrategy::executeInstanceActionsWithRetry(const Context& ctx,
                                                                            const std::vector<InstanceAction>& actions,
                                                                            std::string_view op,
                                                                            const config::OrvaneConfig& cfg) const {
    std::vector<ActionResult> results(actions.size());
    runEach(actions.size(), config_.gate(),
            [&](std::size_t i) { results[i] = executeInstanceActionWithRetry(ctx, actions[i], op, cfg); });
    return results;
}

ActionResult RecreateStrategy::executeInstanceActionWithRetry(const Context& ctx, const InstanceAction& action,
                                                              std::string_view op,
                                                              const config::OrvaneConfig& cfg) const {
    // Taken before the first attempt, so Duration covers all attempts and the waits between them.
    const auto start = Clock::now();
    ActionResult r;
    r.Type = action.Type;
    r.Target = action.InstanceName;
    r.Instance = action.Target;
    // Requests run under `call` while retryAction gets the caller's `ctx`: an interrupt ends the
    // waits and further attempts, but a request already sent can finish and its outcome is kept.
    const Context call = requestContext(ctx);
    bool unanswered = false;
    Attempt attempt{
        [&]() -> Status {
            // Not wrapped in noting(), because lost answers to a create are tracked by the
            // follow-up below.
            if (action.Type == ActionCreate) return createInstance(call, action, cfg);
            if (action.Type == ActionDelete) return noting(deleteInstance(call, action), unanswered);
            // An update lands here too. The error arises inside the attempt, so it is retried like
            // any other failure, without a platform call.
            return support::fail(fmt::format("unsupported action type: {}", action.Type));
        },
        [&](std::int64_t n) {
            logf("Retrying {} for instance {} (attempt {}/{})", op, action.InstanceName, n, config_.MaxRetries);
        },
        [&](const Error& e) { logf("Failed to {} instance {}: {} (will retry)", op, action.InstanceName, e.text()); },
    };
    // Declared outside the `if` because `attempt` keeps a plain pointer to it, which must stay
    // valid until retryAction returns.
    std::optional<CreateFollowUp> followUp;
    if (action.Type == ActionCreate) {
        const auto& t = action.Target;
        // `sent` is built by the same function that createInstance uses, so the check compares
        // what the platform holds with what the attempts send.
        followUp.emplace(fmt::format("the instance on {}:{} ({})", t.CloudletOrg, t.CloudletName, t.Region), [&, sent = instanceToCreate(action, cfg)] {
            return findCreatedInstance(call, *appInstRepo_, t.Region, sent);
        });
        attempt.followUp = &*followUp;
        attempt.foundAsSent = [&] {
            logf("Instance {} on {}:{} exists as this run sent it after an answer was lost: created by this run",
                 action.InstanceName, t.CloudletOrg, t.CloudletName);
        };
    }
    r.Error = retryAction(ctx, config_, attempt);
    if (!r.Error) {
        r.Success = true;
        // The type in lower case plus "d" makes the verb: "create" becomes "created".
        r.Details = fmt::format("Successfully {}d instance {}", support::lowerCase(action.Type), action.InstanceName);
    } else {
        // A create asks its follow-up whether the question stayed open; a delete has no such check
        // and relies on the flag from noting(). createdByRun and mayHaveDeleted read this field to
        // decide what a rollback has to consider.
        r.OutcomeUnknown = followUp ? followUp->undecided() : unanswered;
        if (followUp && r.OutcomeUnknown)
            logf("Instance {} on {}:{} may have been created by this run: an answer was lost and its check failed",
                 action.InstanceName, action.Target.CloudletOrg, action.Target.CloudletName);
    }
    r.Duration = Clock::now() - start;
    return r;
}

// Needs action.Desired to be set, as it is read before any attempt. The action's type only labels
// the result: an update goes through createApplication, and so CreateApp, just as a creation does.
ActionResult RecreateStrategy::executeAppActionWithRetry(const Context& ctx, const AppAction& action,
                                                         const config::OrvaneConfig& cfg,
                                                         const std::string& manifest) const {
    const auto start = Clock::now();
    ActionResult r;
    r.Type = action.Type;
    r.Target = action.Desired->Name;
    r.Region = action.Desired->Region;
    const Context call = requestContext(ctx);
    const AppState& app = *action.Desired;
    // Made for every app action, since each one sends a create. The lambda refers to `app` and
    // `call`, so all three live until the retries end.
    CreateFollowUp followUp(fmt::format("the application {}/{} version {} ({})", app.Organization, app.Name, app.Version,
                                        app.Region),
                            [&, sent = appToCreate(action, cfg, manifest)] {
                                return findCreatedApp(call, *appRepo_, app.Region, sent);
                            });
    const Attempt attempt{
        [&] { return createApplication(call, action, cfg, manifest); },
        [&](std::int64_t n) { logf("Retrying app update (attempt {}/{})", n, config_.MaxRetries); },
        [&](const Error& e) { logf("Failed to update app: {} (will retry)", e.text()); },
        &followUp,
        [&] {
            logf("Application {}/{} version {} exists as this run sent it after an answer was lost: created by this run",
                 app.Organization, app.Name, app.Version);
        },
    };
    r.Error = retryAction(ctx, config_, attempt);
    if (!r.Error) {
        r.Success = true;
        r.Details = fmt::format("Successfully updated application {}", action.Desired->Name);
    } else if (followUp.undecided()) {
        // Makes createdByRun include this failed creation, so that a rollback also covers an app
        // that may exist. A failure whose outcome is settled is left out there.
        r.OutcomeUnknown = true;
        logf("Application {}/{} version {} may have been created by this run: an answer was lost and its check failed",
             app.Organization, app.Name, app.Version);
    }
    r.Duration = Clock::now() - start;
    return r;
}

ActionResult RecreateStrategy::deleteAppVersionWithRetry(const Context& ctx, const AppState& app) const {
    const auto start = Clock::now();
    ActionResult r;
    r.Type = ActionDelete;
    r.Target = app.Name;
    r.Region = app.Region;
    // Marks the result as one for a named version: appActedOn then searches the plan's superseded
    // versions for it instead of taking the plan's own app.
    r.AppVersion = app.Version;
    const Context call = requestContext(ctx);
    const std::string name = describeApp(app);
    bool unanswered = false;
    const Attempt attempt{
        [&] {
            // The error reaches noting() as the repository gave it, without the prefix that
            // deleteInstance adds for instances.
            return noting(appRepo_->DeleteApp(call, app.Region, {app.Organization, app.Name, app.Version}), unanswered);
        },
        [&](std::int64_t n) { logf("Retrying delete of {} (attempt {}/{})", name, n, config_.MaxRetries); },
        [&](const Error& e) { logf("Failed to delete {}: {} (will retry)", name, e.text()); },
    };
    r.Error = retryAction(ctx, config_, attempt);
    if (!r.Error) {
        r.Success = true;
        r.Details = fmt::format("Deleted app {} version {}", app.Name, app.Version);
    } else {
        r.OutcomeUnknown = unanswered;
    }
    r.Duration = Clock::now() - start;
    return r;
}

// Sends one create without retrying. The record is a local passed by pointer, so the pointer is
// valid only for the length of the call.
Status RecreateStrategy::createInstance(const Context& ctx, const InstanceAction& action,
                                        const config::OrvaneConfig& cfg) const {
    const domain::AppInstance inst = instanceToCreate(action, cfg);
    // The prefix names the step that failed, and the repository's error stays reachable as the
    // cause.
    if (auto st = appInstRepo_->CreateAppInstance(ctx, action.Target.Region, &inst); !st)
        return support::fail(support::wrap("failed to create instance", st.error()));
    logf("Successfully created instance: {} on {}:{}", action.InstanceName, action.Target.CloudletOrg,
         action.Target.CloudletName);
    return {};
}

// Logs nothing on success; for a caller that retries, the outcome shows in the Details of its
// result.
Status RecreateStrategy::deleteInstance(const Context& ctx, const InstanceAction& action) const {
    if (auto st = appInstRepo_->DeleteAppInstance(ctx, action.Target.Region, instanceKey(action)); !st)
        return support::fail(support::wrap("failed to delete instance", st.error()));
    return {};
}

// Like createInstance, builds its record anew on each attempt from unchanged inputs, so repeated
// sends carry the same content. The region comes from the desired state, not from the
// configuration.
Status RecreateStrategy::createApplication(const Context& ctx, const AppAction& action,
                                           const config::OrvaneConfig& cfg, const std::string& manifest) const {
    const AppState& desired = *action.Desired;
    const domain::App app = appToCreate(action, cfg, manifest);
    if (auto st = appRepo_->CreateApp(ctx, desired.Region, &app); !st)
        return support::fail(support::wrap("failed to create application", st.error()));
    logf("Successfully created application: {}/{} version {}", desired.Organization, desired.Name, desired.Version);
    return {};
}

}  // namespace orvane::apply
