/*
 * Turns a strategy name into an executor built on the factory's repositories, configuration and
 * logger.
 */
#include "internal/core/apply/strategy.hpp"

#include <fmt/format.h>

#include "internal/core/apply/strategy_blue_green.hpp"
#include "internal/core/apply/strategy_recreate.hpp"
#include "internal/core/apply/strategy_rolling.hpp"

namespace orvane::apply {

StrategyFactory NewStrategyFactory(std::shared_ptr<ports::AppRepository> appRepo,
                                   std::shared_ptr<ports::AppInstanceRepository> appInstRepo, StrategyConfig config,
                                   std::shared_ptr<support::Logger> logger) {
    return {config, std::move(appRepo), std::move(appInstRepo), std::move(logger)};
}

// Being const, it cannot move the shared pointers out of the factory, so one factory can make
// several executors.
support::Result<std::unique_ptr<DeploymentStrategyExecutor>> StrategyFactory::CreateStrategy(
    const std::string& name) const {
    if (name == StrategyRecreate) return NewRecreateStrategy(appRepo, appInstRepo, config, logger);
    if (name == StrategyBlueGreen) return NewBlueGreenStrategy(appRepo, appInstRepo, config, logger);
    if (name == StrategyRolling) return NewRollingStrategy(appRepo, appInstRepo, config, logger);
    // Any other name ends here with an error that quotes it, so a new strategy needs its own line
    // above.
    return support::fail(fmt::format("unknown deployment strategy: {}", name));
}

}  // namespace orvane::apply
