#pragma once
// The recreate strategy: delete the instances that change (all of them when the app changes),
// delete a changed app, create the app, create the new and the deleted instances, in five fixed
// phases; instances that stay as they are keep running; plus the single actions it runs,
// each with a fixed-delay retry loop, instance actions of one phase up to five at a time.
//
// Once the caller's context has ended no new action starts and no later phase runs, while
// requests already sent finish, so that the result names everything this run created.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/core/apply/strategy.hpp"

namespace orvane::apply {

class RecreateStrategy final : public DeploymentStrategyExecutor {
public:
    // Another strategy that runs its single actions through this one gives its own prefix.
    RecreateStrategy(std::shared_ptr<ports::AppRepository> appRepo,
                     std::shared_ptr<ports::AppInstanceRepository> appInstRepo, StrategyConfig config,
                     std::shared_ptr<support::Logger> logger, std::string logPrefix = "[RecreateStrategy] ");

    support::Duration EstimateDuration(const DeploymentPlan& plan) const override;
    ExecutionResult Execute(const support::Context& ctx, std::shared_ptr<const DeploymentPlan> plan,
                            const config::OrvaneConfig& cfg, const std::string& manifest) const override;
    DeploymentStrategy GetName() const override { return DeploymentStrategy(StrategyRecreate); }
    // Every plan the planner makes passes; a hand-made one without desired states does not.
    support::Status Validate(const DeploymentPlan& plan) const override;

    // One result per action, in the order of the actions; failures are inside the results.
    // `op` ("delete" or "create") only words the log lines.
    std::vector<ActionResult> executeInstanceActionsWithRetry(const support::Context& ctx,
                                                              const std::vector<InstanceAction>& actions,
                                                              std::string_view op,
                                                              const config::OrvaneConfig& cfg) const;
    ActionResult executeInstanceActionWithRetry(const support::Context& ctx, const InstanceAction& action,
                                                std::string_view op, const config::OrvaneConfig& cfg) const;
    ActionResult executeAppActionWithRetry(const support::Context& ctx, const AppAction& action,
                                           const config::OrvaneConfig& cfg, const std::string& manifest) const;
    // The deletion of a version of the app other than the plan's own (one that blue-green and
    // rolling retire), with the strategy's repeats; its result names that version.
    ActionResult deleteAppVersionWithRetry(const support::Context& ctx, const AppState& app) const;

    support::Status createInstance(const support::Context& ctx, const InstanceAction& action,
                                   const config::OrvaneConfig& cfg) const;
    support::Status deleteInstance(const support::Context& ctx, const InstanceAction& action) const;
    support::Status createApplication(const support::Context& ctx, const AppAction& action,
                                      const config::OrvaneConfig& cfg, const std::string& manifest) const;

private:
    struct InstancePhase;
    // Phase 1 deletes the instances to be re-created, phase 4 creates them and the new ones.
    static const InstancePhase kDeleteInstances, kCreateInstances;
    support::Status instancesPhase(const support::Context& ctx, const DeploymentPlan& plan, ExecutionResult& result,
                                   const config::OrvaneConfig& cfg, const InstancePhase& phase) const;
    // Phases 2 and 3 act in every region whose app changes, one region after another.
    support::Status deleteAppPhase(const support::Context& ctx, const DeploymentPlan& plan,
                                   ExecutionResult& result) const;
    support::Status deleteApp(const support::Context& ctx, const DeploymentPlan& plan, const AppState& app,
                              ExecutionResult& result) const;
    support::Status createAppPhase(const support::Context& ctx, const DeploymentPlan& plan, ExecutionResult& result,
                                   const config::OrvaneConfig& cfg, const std::string& manifest) const;
    // Without WaitForReady only logs; with it, waits for the instances this run created.
    support::Status healthCheckPhase(const support::Context& ctx, const DeploymentPlan& plan,
                                     const ExecutionResult& result) const;

    // Records a phase's results in plan order and returns the first failure as
    // "<failure> <target>: <error>", recording the results after it only with `pastFailure`.
    support::Status recordInstanceResults(std::vector<ActionResult> results, ExecutionResult& into,
                                          const InstancePhase& phase) const;

    template <class... Args>
    void logf(fmt::format_string<Args...> format, Args&&... args) const {
        if (logger_) logger_->Printf(logPrefix_ + fmt::format(format, std::forward<Args>(args)...));
    }

    std::shared_ptr<ports::AppRepository> appRepo_;
    std::shared_ptr<ports::AppInstanceRepository> appInstRepo_;
    StrategyConfig config_;
    std::shared_ptr<support::Logger> logger_;
    std::string logPrefix_;
};

std::unique_ptr<RecreateStrategy> NewRecreateStrategy(std::shared_ptr<ports::AppRepository> appRepo,
                                                      std::shared_ptr<ports::AppInstanceRepository> appInstRepo,
                                                      StrategyConfig config, std::shared_ptr<support::Logger> logger);

}  // namespace orvane::apply
