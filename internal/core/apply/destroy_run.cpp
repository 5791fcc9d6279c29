// Carrying a removal out: the instances a few at a time, then the apps, each deletion repeated.

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "internal/core/apply/action_retry.hpp"
#include "internal/core/apply/destroy.hpp"
#include "internal/core/apply/parallel_runner.hpp"
#include "internal/core/apply/request_context.hpp"
#include "internal/core/apply/resource_names.hpp"
#include "internal/core/domain/errors.hpp"

namespace orvane::apply {
namespace {

using Clock = std::chrono::steady_clock;
using support::Context;
using support::Error;
using support::Status;

// A deletion's outcome. Gone already is as good as deleted, so that a run cut short can be run again.
Status deletion(Status st, std::string_view step) {
    // Success and not-found both become an empty Status, which ends the repeats. Any other error
    // is wrapped with the step's name, so that wording shows in the retry log and in the final
    // error.
    if (st || domain::IsNotFoundError(st.error())) return {};
    return support::fail(support::wrap(step, st.error()));
}

// One removal, used for a single run. The plan and the options are held by reference and must
// outlive it. left_ starts with every planned deletion and shrinks as each succeeds, so whatever
// remains at the end is what the caller is told is left.
class Removal {
public:
    Removal(ports::AppRepository& apps, ports::AppInstanceRepository& instances, const DestroyPlan& plan,
            const DestroyOptions& opts)
        : apps_(apps), instances_(instances), plan_(plan), opts_(opts) {
        // The names are built by the same functions whose text gone() later searches for. If the
        // two sides differed, a deleted item would stay in left_.
        for (const auto& a : plan.InstanceActions)
            if (a.Type == ActionDelete) left_.push_back(describeInstance(a.InstanceName, a.Target));
        for (const auto& a : plan.AppActions)
            if (a.Type == ActionDelete) left_.push_back(describeApp(*a.Desired));
    }

    DestroyResult run(const Context& ctx) {
        const auto start = Clock::now();
        logf("Starting destroy for: {}", plan_.ConfigName);
        if (opts_.Watcher) opts_.Watcher(left_);
        deleteInstances(ctx);
        // Apps are tried only when each instance deletion succeeded, because an app may still be
        // in use by an instance that remains.
        if (!result_.Error) deleteApps(ctx);
        // An ended context outranks the failures it caused: the run was stopped, not refused.
        if (auto e = ctx.err(); e && !left_.empty()) result_.Error = *e;
        // This has to follow the context check. A context that ended after the last deletion finds
        // left_ empty, so the run still counts as a success.
        result_.Success = !result_.Error;
        result_.Left = left_;
        result_.Duration = Clock::now() - start;
        if (result_.Success) logf("Destroy completed successfully in {}", support::formatDuration(result_.Duration));
        // The result is moved out, which is why run cannot be called twice on one object.
        return std::move(result_);
    }

private:
    void deleteInstances(const Context& ctx) {
        std::vector<const InstanceAction*> todo;
        for (const auto& a : plan_.InstanceActions)
            if (a.Type == ActionDelete) todo.push_back(&a);
        if (todo.empty()) return;
        logf("Deleting {} instances", todo.size());
        // Each task writes only its own slot, so the results need no lock.
        std::vector<ActionResult> results(todo.size());
        runEach(todo.size(), opts_.Retries.gate(),
                [&](std::size_t i) { results[i] = deleteInstance(ctx, *todo[i]); });
        // Recording waits until all deletions are over. It then runs on one thread in plan order,
        // so with failures on sites 2 and 3 the run's error names site 2 even if site 3 failed
        // earlier.
        for (auto& r : results) record(std::move(r), "failed to delete instance");
    }

    // Apps go one at a time, and the first failure ends the loop. Apps behind it appear in neither
    // result list, but their names stay in left_.
    void deleteApps(const Context& ctx) {
        for (const auto& a : plan_.AppActions) {
            if (a.Type != ActionDelete) continue;
            record(deleteApp(ctx, *a.Desired), "failed to delete app");
            if (result_.Error) return;
        }
    }

    ActionResult deleteInstance(const Context& ctx, const InstanceAction& a) {
        const auto start = Clock::now();
        // The result starts as not successful, and only the branch without an error changes that.
        // The site given here lets record add it to the message; deleteApp passes nullopt in its
        // place.
        ActionResult r{ActionType(ActionDelete), a.InstanceName, false, {}, {}, {}, a.Target, {}};
        // Two contexts are in play: retryAction watches ctx, so its end stops further attempts,
        // while the request runs under this derived one and is not cut short by it.
        const Context call = requestContext(ctx);
        const domain::AppInstanceKey key{a.Desired->Organization, a.InstanceName, {a.Target.CloudletOrg, a.Target.CloudletName}};
        const Attempt attempt{
            [&] { return deletion(instances_.DeleteAppInstance(call, a.Target.Region, key), "failed to delete instance"); },
            [&](std::int64_t n) {
                logf("Retrying delete for instance {} (attempt {}/{})", a.InstanceName, n, opts_.Retries.MaxRetries);
            },
            [&](const Error& e) { logf("Failed to delete instance {}: {} (will retry)", a.InstanceName, e.text()); },
        };
        // MaxRetries counts repeats, not attempts: a value of 2 allows three attempts in all.
        r.Error = retryAction(ctx, opts_.Retries, attempt);
        if (!r.Error) {
            r.Success = true;
            r.Details = "Successfully deleted instance " + a.InstanceName;
            logf("Successfully deleted instance: {} on {}:{}", a.InstanceName, a.Target.CloudletOrg, a.Target.CloudletName);
            gone(describeInstance(a.InstanceName, a.Target));
        }
        r.Duration = Clock::now() - start;
        return r;
    }

    ActionResult deleteApp(const Context& ctx, const AppState& app) {
        const auto start = Clock::now();
        ActionResult r{ActionType(ActionDelete), app.Name, false, {}, {}, {}, std::nullopt, app.Region};
        const Context call = requestContext(ctx);
        const domain::AppKey key{app.Organization, app.Name, app.Version};
        const Attempt attempt{
            [&] { return deletion(apps_.DeleteApp(call, app.Region, key), "failed to delete application"); },
            [&](std::int64_t n) { logf("Retrying delete for app {} (attempt {}/{})", app.Name, n, opts_.Retries.MaxRetries); },
            [&](const Error& e) { logf("Failed to delete app {}: {} (will retry)", app.Name, e.text()); },
        };
        // As for instances, a not-found answer has already been turned into success by deletion,
        // so an app removed elsewhere is also logged and counted as deleted.
        r.Error = retryAction(ctx, opts_.Retries, attempt);
        if (!r.Error) {
            r.Success = true;
            r.Details = "Successfully deleted application " + app.Name;
            logf("Successfully deleted application: {}/{} version {} in {}", app.Organization, app.Name, app.Version,
                 app.Region);
            gone(describeApp(app));
        }
        r.Duration = Clock::now() - start;
        return r;
    }

    // Results in plan order; the first failure becomes the run's error, named with its site.
    void record(ActionResult r, std::string_view failure) {
        if (r.Success) {
            result_.CompletedActions.push_back(std::move(r));
            return;
        }
        // Only the first failure is kept as the error; later ones are still listed in
        // FailedActions. For an instance on site-2 the text begins "failed to delete instance
        // web-1.0-instance on site-2: ", followed by the error of the attempts.
        if (!result_.Error) {
            std::string what = r.Target;
            if (r.Instance) what += " on " + r.Instance->CloudletName;
            result_.Error = support::wrap(fmt::format("{} {}", failure, what), *r.Error);
        }
        result_.FailedActions.push_back(std::move(r));
    }

    // The watcher is called with the lock held, so calls from different threads cannot overlap and
    // each list it gets is shorter than the one before. A slow watcher delays other deletions that
    // are finishing.
    void gone(const std::string& name) {
        std::lock_guard lock(mu_);
        if (auto it = std::ranges::find(left_, name); it != left_.end()) left_.erase(it);
        if (opts_.Watcher) opts_.Watcher(left_);
    }

    template <class... Args>
    void logf(fmt::format_string<Args...> format, Args&&... args) const {
        // Without a Logger the message is not even formatted.
        if (opts_.Logger) opts_.Logger->Printf("[Destroy] " + fmt::format(format, std::forward<Args>(args)...));
    }

    ports::AppRepository& apps_;
    ports::AppInstanceRepository& instances_;
    const DestroyPlan& plan_;
    const DestroyOptions& opts_;
    DestroyResult result_;
    std::mutex mu_;  // guards left_, which the deleting threads shorten
    std::vector<std::string> left_;
};

}  // namespace

DestroyResult ExecuteDestroy(const Context& ctx, ports::AppRepository& apps, ports::AppInstanceRepository& instances,
                             const DestroyPlan& plan, const DestroyOptions& opts) {
    return Removal(apps, instances, plan, opts).run(ctx);
}

}  // namespace orvane::apply
