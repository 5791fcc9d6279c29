#pragma once
// What a rollback has to undo, read from a failed run's result and its plan.

#include <optional>
#include <string>
#include <vector>

#include "internal/core/apply/types.hpp"

namespace orvane::apply {

// Where a created instance lives: the strategy records it; for a result without it, the first
// planned instance of that name. None: the result is the app's.
std::optional<config::InfraTemplate> createdOn(const ActionResult& r, const DeploymentPlan& plan);

// "instance web-1.0-instance on operator-a/site-1 (EU)" or "app acme/web version 1.0 (EU)".
std::string describe(const ActionResult& r, const DeploymentPlan& plan);

// The run's creations, newest first, with the failed creates whose outcome is unknown.
std::vector<const ActionResult*> createdByRun(const ExecutionResult& result);

// A record the run deleted, as planning found it: the file's own or an older version's. `app`
// or `instance` is absent when planning kept no record of it (a plan made by hand), and then it
// cannot be put back.
struct RestoreStep {
    std::string name;  // as describe() names it
    std::string region;
    std::string version;  // of the app, or of the app the instance runs
    std::shared_ptr<const domain::App> app;
    std::shared_ptr<const domain::AppInstance> instance;
    bool mayExist = false;  // its deletion's outcome is unknown (no answer, or cut short)
};
struct RestoreSteps {
    // The apps the run deleted, in that order: the file's in each region where it did, and the
    // older versions it retired.
    std::vector<RestoreStep> apps;
    std::vector<RestoreStep> instances;  // in the order they were deleted, those of unknown outcome last
};
RestoreSteps deletedByRun(const ExecutionResult& result, const DeploymentPlan& plan);

}  // namespace orvane::apply
