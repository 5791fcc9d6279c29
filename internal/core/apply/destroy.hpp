#pragma once
// The removal of what a deployment file declares: every instance of the file's app version on
// the file's sites, then the app in each region those sites name. Nothing else is touched: an
// instance of the same name that runs another app is left alone, and so are other versions.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/config/types.hpp"
#include "internal/core/apply/types.hpp"
#include "internal/core/ports/driven/repositories.hpp"
#include "internal/support/context.hpp"
#include "internal/support/logger.hpp"

namespace orvane::apply {

struct DestroyPlan {
    std::string ConfigName;
    TimePoint CreatedAt{};
    bool DryRun = false;
    // One per distinct site, in file order; "DELETE" or "NONE".
    std::vector<InstanceAction> InstanceActions;
    // One per distinct region of the sites, in file order; "DELETE" or "NONE".
    std::vector<AppAction> AppActions;
    std::int64_t TotalActions = 0;  // the "DELETE"s

    std::string GenerateSummary() const;
};

struct DestroyPlanOptions {
    bool DryRun = false;
    support::Duration Timeout = std::chrono::seconds(30);  // limit of each single query
    bool ParallelQueries = true;                           // instance queries a few at a time
    std::size_t MaxInFlight = kDefaultParallelism;         // queries at once when parallel
};

// Asks the platform what of the file is there. Fails with the planner's words when a query
// fails other than with a missing resource.
support::Result<DestroyPlan> PlanDestroy(const support::Context& ctx, ports::AppRepository& apps,
                                         ports::AppInstanceRepository& instances, const config::OrvaneConfig& cfg,
                                         DestroyPlanOptions opts = {});

// Told when the run starts and after each deletion (on the thread that made it) what the plan
// still has on the platform.
using DestroyWatcher = std::function<void(const std::vector<std::string>& left)>;

struct DestroyOptions {
    StrategyConfig Retries;  // repeats and their delay; its gate: deletions at a time
    std::shared_ptr<support::Logger> Logger;
    DestroyWatcher Watcher;
};

struct DestroyResult {
    bool Success = false;
    std::optional<support::Error> Error;  // the first failure, or the context's error
    support::Duration Duration{};
    std::vector<ActionResult> CompletedActions;  // in plan order: instances, then apps
    std::vector<ActionResult> FailedActions;
    // What the plan deletes that may still be on the platform, as describeInstance and
    // describeApp name it: none on success.
    std::vector<std::string> Left;
};

// Deletes the planned instances (five at a time when parallel), each repeated as the options
// say; then, once every one is gone, the apps. A not-found answer counts as gone. Once ctx has
// ended no new deletion starts; those already sent finish, so that the result is known.
DestroyResult ExecuteDestroy(const support::Context& ctx, ports::AppRepository& apps,
                             ports::AppInstanceRepository& instances, const DestroyPlan& plan,
                             const DestroyOptions& opts);

}  // namespace orvane::apply
