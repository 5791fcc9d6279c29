#pragma once
// The blue-green strategy: the new version comes up beside the old one, and the old one goes
// only once every new instance is ready. It creates the new app and all its instances (five at
// a time), waits until each reports Ready (bounded by HealthCheckTimeout, whatever
// WaitForReady says), then deletes the old versions' instances and finally their apps.
//
// A failure or interrupt before the old versions are touched leaves them as they were, and the
// rollback removes what the run created; after, the rollback also puts back what was deleted.
// Once the caller's context has ended no new action and no later phase starts.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/core/apply/strategy.hpp"
#include "internal/core/apply/strategy_recreate.hpp"

namespace orvane::apply {

class BlueGreenStrategy final : public DeploymentStrategyExecutor {
public:
    BlueGreenStrategy(std::shared_ptr<ports::AppRepository> appRepo,
                      std::shared_ptr<ports::AppInstanceRepository> appInstRepo, StrategyConfig config,
                      std::shared_ptr<support::Logger> logger);

    support::Duration EstimateDuration(const DeploymentPlan& plan) const override;
    ExecutionResult Execute(const support::Context& ctx, std::shared_ptr<const DeploymentPlan> plan,
                            const config::OrvaneConfig& cfg, const std::string& manifest) const override;
    DeploymentStrategy GetName() const override { return DeploymentStrategy(StrategyBlueGreen); }
    // A plan that changes the app under its own version cannot run beside the old copy.
    support::Status Validate(const DeploymentPlan& plan) const override;

private:
    struct Run;
    support::Status createApp(Run& run) const;
    support::Status replaceChangedInstances(Run& run) const;
    support::Status createInstances(Run& run) const;
    support::Status waitReady(Run& run) const;
    support::Status retireInstances(Run& run) const;
    support::Status retireApps(Run& run) const;

    // Records every result, logging `done` for each success; the first failure comes back as
    // "<failure> <target>: <error>".
    support::Status record(std::vector<ActionResult> results, Run& run, std::string_view done,
                           std::string_view failure) const;

    template <class... Args>
    void logf(fmt::format_string<Args...> format, Args&&... args) const {
        if (logger_) logger_->Printf("[BlueGreenStrategy] " + fmt::format(format, std::forward<Args>(args)...));
    }

    std::shared_ptr<ports::AppInstanceRepository> appInstRepo_;
    StrategyConfig config_;
    std::shared_ptr<support::Logger> logger_;
    RecreateStrategy actions_;  // the single actions, their repeats and their gate
};

std::unique_ptr<BlueGreenStrategy> NewBlueGreenStrategy(std::shared_ptr<ports::AppRepository> appRepo,
                                                        std::shared_ptr<ports::AppInstanceRepository> appInstRepo,
                                                        StrategyConfig config,
                                                        std::shared_ptr<support::Logger> logger);

}  // namespace orvane::apply
