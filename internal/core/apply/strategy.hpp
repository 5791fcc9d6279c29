#pragma once
// Deployment strategies: what every strategy offers, and the factory that makes one by name.

#include <memory>
#include <string>
#include <string_view>

#include "internal/config/types.hpp"
#include "internal/core/apply/types.hpp"
#include "internal/core/ports/driven/repositories.hpp"
#include "internal/support/context.hpp"
#include "internal/support/logger.hpp"

namespace orvane::apply {

// A plan the planner did not make may lack the states that the actions are built from.
inline constexpr std::string_view kMissingDesiredState = "deployment plan has an action without a desired state";

class DeploymentStrategyExecutor {
public:
    virtual ~DeploymentStrategyExecutor() = default;
    virtual support::Duration EstimateDuration(const DeploymentPlan& plan) const = 0;
    // The result is always complete; on failure its Error is the error that ended the run.
    virtual ExecutionResult Execute(const support::Context& ctx, std::shared_ptr<const DeploymentPlan> plan,
                                    const config::OrvaneConfig& cfg, const std::string& manifest) const = 0;
    virtual DeploymentStrategy GetName() const = 0;
    virtual support::Status Validate(const DeploymentPlan& plan) const = 0;
};

struct StrategyFactory {
    StrategyConfig config;
    std::shared_ptr<ports::AppRepository> appRepo;
    std::shared_ptr<ports::AppInstanceRepository> appInstRepo;
    std::shared_ptr<support::Logger> logger;  // may be absent

    // The name is compared as given.
    support::Result<std::unique_ptr<DeploymentStrategyExecutor>> CreateStrategy(const std::string& name) const;
};

StrategyFactory NewStrategyFactory(std::shared_ptr<ports::AppRepository> appRepo,
                                   std::shared_ptr<ports::AppInstanceRepository> appInstRepo, StrategyConfig config,
                                   std::shared_ptr<support::Logger> logger);

}  // namespace orvane::apply
