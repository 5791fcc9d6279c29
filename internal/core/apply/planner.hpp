#pragma once
// The planner: desired state from the deployment file, current state from the platform through
// the driven ports, and the plan of actions between them. It only reads the platform.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/config/types.hpp"
#include "internal/core/apply/types.hpp"
#include "internal/core/ports/driven/repositories.hpp"
#include "internal/support/context.hpp"

namespace orvane::apply {

using support::Result;

struct PlanOptions {
    bool DryRun = false;                                   // copied into the plan
    bool Force = false;                                    // no effect on planning
    bool SkipStateCheck = false;                           // plan every resource for creation without asking the platform
    bool ParallelQueries = true;                           // instance queries a few at a time; same plan either way
    support::Duration Timeout = std::chrono::seconds(30);  // limit of each single query
    std::size_t MaxInFlight = kDefaultParallelism;         // queries at once when parallel
};

PlanOptions DefaultPlanOptions();

// What planning returns. When the finished plan fails validation, result.Error wraps the
// validation error and the error is that error alone.
using Planned = Outcome<PlanResult>;

class OrvanePlanner {
public:
    // Where the "Changes: [...]" line goes; standard output unless a test says otherwise.
    using Output = std::function<void(std::string_view)>;

    OrvanePlanner(std::shared_ptr<ports::AppRepository> appRepo,
                  std::shared_ptr<ports::AppInstanceRepository> appInstRepo, Output out = {});

    Planned PlanWithOptions(const support::Context& ctx, const config::OrvaneConfig& cfg, PlanOptions opts) const;
    // With the manifest text that was read for upload: that text is hashed, so that the plan
    // compares what will be sent and the file is not read a second time.
    Planned PlanWithOptions(const support::Context& ctx, const config::OrvaneConfig& cfg, PlanOptions opts,
                            std::string_view manifest) const;

    // The state comparison, current state first. An empty list means no difference; only what
    // the file controls and the platform reports back is compared.
    struct AppComparison {
        std::vector<std::string> Changes;
        bool ManifestChanged = false;
    };
    static AppComparison compareAppStates(const AppState& current, const AppState& desired);
    // All added lines come before all removed ones.
    static std::vector<std::string> compareOutboundConnections(const std::vector<domain::SecurityRule>& current,
                                                               const std::vector<domain::SecurityRule>& desired);
    static std::vector<std::string> compareInstanceStates(const InstanceState& current, const InstanceState& desired);

private:
    Planned plan(const support::Context& ctx, const config::OrvaneConfig& cfg, const PlanOptions& opts,
                 const std::optional<std::string_view>& manifest) const;
    // The app's action in desired.Region.
    Result<AppAction> planAppAction(const support::Context& ctx, const AppState& desired, const PlanOptions& opts,
                                    std::vector<std::string>& warnings) const;
    Result<std::vector<InstanceAction>> planInstanceActions(const support::Context& ctx,
                                                            const config::OrvaneConfig& cfg,
                                                            const PlanOptions& opts) const;

    std::shared_ptr<ports::AppRepository> appRepo_;
    std::shared_ptr<ports::AppInstanceRepository> appInstRepo_;
    Output out_;
};

std::unique_ptr<OrvanePlanner> NewPlanner(std::shared_ptr<ports::AppRepository> appRepo,
                                          std::shared_ptr<ports::AppInstanceRepository> appInstRepo);

}  // namespace orvane::apply
