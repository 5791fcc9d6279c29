#pragma once
// The records of declarative deployment: desired and current states, planned actions, the plan
// with its summary, and the results of planning and of carrying a plan out.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/types.hpp"
#include "internal/core/apply/parallel_runner.hpp"
#include "internal/core/domain/types.hpp"
#include "internal/support/duration.hpp"
#include "internal/support/error.hpp"
#include "internal/support/logger.hpp"

namespace orvane::apply {

using TimePoint = std::chrono::system_clock::time_point;

// Text enumerations, compared byte for byte and printed as they are.
using ActionType = std::string;          // "CREATE", "UPDATE", "DELETE", "NONE"
using AppType = std::string;             // "KUBERNETES", "DOCKER"
using DeploymentStrategy = std::string;  // "recreate", "blue-green", "rolling"

inline constexpr std::string_view ActionCreate = "CREATE";
inline constexpr std::string_view ActionUpdate = "UPDATE";
inline constexpr std::string_view ActionDelete = "DELETE";
inline constexpr std::string_view ActionNone = "NONE";
inline constexpr std::string_view AppTypeKubernetes = "KUBERNETES";
inline constexpr std::string_view AppTypeDocker = "DOCKER";
using config::StrategyBlueGreen;
using config::StrategyRecreate;
using config::StrategyRolling;

struct AppState {
    std::string Name;
    std::string Version;
    std::string Organization;
    std::string Region;
    apply::AppType AppType;
    std::string ManifestHash;  // 64 lower-case hex digits; empty when the file names no manifest
    std::vector<domain::SecurityRule> OutboundConnections;
    bool Exists = false;      // true only for a state read from the platform
    TimePoint LastUpdated{};  // zero in a desired state
    // The platform's whole record, kept from planning so that a rollback can put back what
    // the run deleted; absent in a desired state.
    std::shared_ptr<const domain::App> Record;
};

struct InstanceState {
    std::string Name;
    std::string AppName;
    std::string AppVersion;
    std::string Organization;
    std::string Region;
    std::string CloudletOrg;
    std::string CloudletName;
    std::string FlavorName;
    std::string State;       // as reported; empty in a desired state
    std::string PowerState;  // as reported; empty in a desired state
    bool Exists = false;
    TimePoint LastUpdated{};
    std::shared_ptr<const domain::AppInstance> Record;  // as for AppState
};

struct AppAction {
    ActionType Type;
    std::shared_ptr<const AppState> Desired;  // always present in a plan
    std::shared_ptr<const AppState> Current;  // absent when not found or not looked up
    std::string ManifestHash;                 // the desired hash, repeated
    bool ManifestChanged = false;
    std::string Reason;
    std::vector<std::string> Changes;
};

struct InstanceAction {
    ActionType Type;
    config::InfraTemplate Target;  // copied from the file
    std::shared_ptr<const InstanceState> Desired;
    std::shared_ptr<const InstanceState> Current;
    std::string InstanceName;
    std::string Reason;
    std::vector<std::string> Changes;
};

// A version of the file's app other than the file's own, with its instances on the file's
// sites: found under blue-green and rolling and retired once the new version is ready.
struct SupersededVersion {
    apply::AppAction App;                   // "DELETE"; Desired names it, Current holds its record
    std::vector<InstanceAction> Instances;  // "DELETE", as App, in the order of the file's sites
};

struct DeploymentPlan {
    std::string ConfigName;
    TimePoint CreatedAt{};  // printed in the local zone
    bool DryRun = false;
    apply::AppAction AppAction;  // in the first region that the sites name
    // In each further region, in the order the sites first name them; empty when all sites
    // share one region. An instance runs the app of its own region.
    std::vector<apply::AppAction> MoreAppActions;
    std::vector<InstanceAction> InstanceActions;  // in the order of the file's targets
    std::vector<SupersededVersion> Superseded;    // empty under recreate
    std::int64_t TotalActions = 0;                // actions other than "NONE"
    support::Duration EstimatedDuration{};
    std::string Summary;

    // Every region's app action, AppAction first.
    std::vector<const apply::AppAction*> AppActions() const;
    std::vector<apply::AppAction*> AppActions();
    // The app action of `region`; AppAction when none is planned there (a plan made by hand).
    const apply::AppAction& AppActionIn(std::string_view region) const;
    bool SpansRegions() const { return !MoreAppActions.empty(); }

    // Every app action "NONE" and no instance actions at all.
    bool IsEmpty() const;
    // "deployment plan is empty" for an empty plan.
    support::Status Validate() const;
    std::string GenerateSummary() const;
};

struct PlanResult {
    std::shared_ptr<DeploymentPlan> Plan;  // absent when planning failed
    std::vector<std::string> Warnings;
    std::optional<support::Error> Error;
};

struct ActionResult {
    ActionType Type;
    std::string Target;  // name of the app or instance acted on
    bool Success = false;
    std::optional<support::Error> Error;
    std::string Details;
    support::Duration Duration{};
    // The deployment target of an instance action (absent for the app): all targets share one
    // instance name, so rollback needs this to find the cloudlet it created on.
    std::optional<config::InfraTemplate> Instance;
    // The region an app action acted in; empty in a result made by hand, read as the first.
    std::string Region;
    // An app action on a version other than the plan's own (an old one that was retired): that
    // version, since both share the name in Target.
    std::optional<std::string> AppVersion{};
    // A failed action that may have been carried out all the same: a create whose check after a
    // lost answer failed too, or a deletion of which an attempt went unanswered.
    bool OutcomeUnknown = false;
};

// What a rollback did, each resource named by its key: "instance web-1.0-instance on
// operator-a/site-1 (EU)", "app acme/web version 1.0 (EU)".
struct RollbackReport {
    std::vector<std::string> Restored;     // deleted by the run, put back
    std::vector<std::string> NotRemoved;   // created by the run, may still be there
    std::vector<std::string> NotRestored;  // deleted by the run, may still be missing
};

struct ExecutionResult {
    std::shared_ptr<const DeploymentPlan> Plan;
    bool Success = false;
    std::optional<support::Error> Error;
    support::Duration Duration{};
    std::vector<ActionResult> CompletedActions;
    std::vector<ActionResult> FailedActions;
    bool RollbackPerformed = false;
    bool RollbackSuccess = false;
    std::optional<RollbackReport> Rollback;  // absent when no rollback ran
};

// What planning and carrying a plan out return: their result, which is always present and
// tells what got done, and the error that ended them (none on success). Unlike a Result, the
// result survives the failure, since a failed run still has to say what it did.
template <class T>
struct Outcome {
    T result;
    std::optional<support::Error> error;
};

// The longest one platform call of a deployment, of its rollback or of a removal may take, the
// transport's own repeats included: a platform that never answers must not hold a run for ever.
inline constexpr support::Duration kCallDeadline = std::chrono::minutes(2);

// Retry and parallelism settings of a strategy, copied by value.
struct StrategyConfig {
    std::int64_t MaxRetries = 5;  // repeats after the first attempt
    support::Duration HealthCheckTimeout = std::chrono::minutes(5);
    bool ParallelOperations = true;
    support::Duration RetryDelay = std::chrono::seconds(10);
    // Phase 5 waits, up to HealthCheckTimeout, for the created instances to be ready.
    bool WaitForReady = false;
    std::size_t MaxInFlight = kDefaultParallelism;       // instance actions at once when parallel
    std::int64_t BatchSize = config::kDefaultBatchSize;  // sites a rolling release takes at once

    // The gate of a phase's instance actions: one when they run in order.
    std::size_t gate() const { return ParallelOperations ? MaxInFlight : 1; }
};

// Told, when a rollback starts and after each of its steps, what this run created that is
// still on the platform (`left`) and what it deleted that is not yet back (`missing`).
using RollbackWatcher =
    std::function<void(const std::vector<std::string>& left, const std::vector<std::string>& missing)>;

struct ResourceManagerOptions {
    std::int64_t ParallelLimit = 5;  // above 1: parallel (the gate is StrategyConfig.MaxInFlight)
    bool RollbackOnFail = true;
    std::shared_ptr<support::Logger> Logger;
    apply::StrategyConfig StrategyConfig;
    apply::RollbackWatcher RollbackWatcher;  // may be empty
};

// One SecurityRule per outbound connection, in file order; empty without a network section.
std::vector<domain::SecurityRule> convertNetworkRules(const config::NetworkConfig* network);

}  // namespace orvane::apply
