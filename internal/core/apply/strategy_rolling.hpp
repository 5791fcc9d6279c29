#pragma once
// The rolling strategy: the new version's app is created (in each region the sites name), then the sites are taken in batches
// of StrategyConfig::BatchSize, in file order: on each site of a batch the file's instance is
// created (an instance whose own settings changed is deleted first), the batch is waited for
// until every instance is ready, and then the older versions' instances on those sites are
// deleted; last, the older versions' apps. A site that had a ready instance of an older version
// keeps one until the new one is ready. A failure ends the run, which the resource manager then
// rolls back: what it created is removed and what it deleted put back.
//
// The single actions, their repeats and their gate of five are the recreate strategy's.

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "internal/core/apply/rolling_batches.hpp"
#include "internal/core/apply/strategy.hpp"
#include "internal/core/apply/strategy_recreate.hpp"

namespace orvane::apply {

class RollingStrategy final : public DeploymentStrategyExecutor {
public:
    RollingStrategy(std::shared_ptr<ports::AppRepository> appRepo,
                    std::shared_ptr<ports::AppInstanceRepository> appInstRepo, StrategyConfig config,
                    std::shared_ptr<support::Logger> logger);

    support::Duration EstimateDuration(const DeploymentPlan& plan) const override;
    ExecutionResult Execute(const support::Context& ctx, std::shared_ptr<const DeploymentPlan> plan,
                            const config::OrvaneConfig& cfg, const std::string& manifest) const override;
    DeploymentStrategy GetName() const override { return DeploymentStrategy(StrategyRolling); }
    // Refuses a plan that changes the app in place: the platform holds one app per version, so
    // the old one cannot keep serving while a changed one of the same version is made.
    support::Status Validate(const DeploymentPlan& plan) const override;

private:
    support::Status createApps(const support::Context& ctx, const DeploymentPlan& plan, ExecutionResult& result,
                               const config::OrvaneConfig& cfg, const std::string& manifest) const;
    support::Status runBatch(const support::Context& ctx, const DeploymentPlan& plan,
                             const std::vector<RollingSite>& batch, ExecutionResult& result,
                             const config::OrvaneConfig& cfg) const;
    // One step of a batch: the actions side by side, every result recorded; the first failure
    // as "<failure> <target>: <error>".
    support::Status instanceStep(const support::Context& ctx, std::vector<InstanceAction> actions,
                                 std::string_view op, std::string_view failure, ExecutionResult& result,
                                 const config::OrvaneConfig& cfg) const;
    support::Status retireApp(const support::Context& ctx, const AppAction& old, ExecutionResult& result) const;
    support::Status awaitReady(const support::Context& ctx, const DeploymentPlan& plan,
                               const std::vector<RollingSite>& batch) const;

    template <class... Args>
    void logf(fmt::format_string<Args...> format, Args&&... args) const {
        if (logger_) logger_->Printf("[RollingStrategy] " + fmt::format(format, std::forward<Args>(args)...));
    }

    std::shared_ptr<ports::AppInstanceRepository> appInstRepo_;
    StrategyConfig config_;
    std::shared_ptr<support::Logger> logger_;
    RecreateStrategy actions_;  // the single actions, logging as this strategy
};

std::unique_ptr<RollingStrategy> NewRollingStrategy(std::shared_ptr<ports::AppRepository> appRepo,
                                                    std::shared_ptr<ports::AppInstanceRepository> appInstRepo,
                                                    StrategyConfig config, std::shared_ptr<support::Logger> logger);

}  // namespace orvane::apply
