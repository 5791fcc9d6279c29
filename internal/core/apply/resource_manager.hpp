#pragma once
// The manager behind ResourceManagerInterface, shared by its apply and rollback halves.

#include <fmt/format.h>

#include <utility>

#include "internal/core/apply/manager.hpp"

namespace orvane::apply {

struct RestoreStep;
struct RestoreSteps;

class OrvaneResourceManager final : public ResourceManagerInterface {
public:
    OrvaneResourceManager(std::shared_ptr<ports::AppRepository> appRepo,
                          std::shared_ptr<ports::AppInstanceRepository> appInstRepo, ResourceManagerOptions opts);

    Applied ApplyDeployment(const support::Context& ctx, std::shared_ptr<const DeploymentPlan> plan,
                            const config::OrvaneConfig& cfg, const std::string& manifest) override;
    support::Status RollbackDeployment(const support::Context& ctx, const ExecutionResult& result) override;
    support::Status ValidatePrerequisites(const support::Context& ctx, const DeploymentPlan& plan) override;

    // Undoes one "CREATE" result (anything else is left alone): an instance when the result
    // names its target or a planned instance, else the app.
    support::Status rollbackCreateAction(const support::Context& ctx, const ActionResult& r,
                                         const DeploymentPlan& plan);

private:
    // The rollback, telling in `report` what it removed, put back and could not.
    support::Status rollback(const support::Context& ctx, const ExecutionResult& result, RollbackReport& report);
    void removeCreated(const support::Context& ctx, const std::vector<const ActionResult*>& removals,
                       const DeploymentPlan& plan, RollbackReport& report, std::vector<std::string>& errors);
    void restoreDeleted(const support::Context& ctx, const RestoreSteps& steps, RollbackReport& report,
                        std::vector<std::string>& errors);
    // One record created again, with the forward run's repeats; none when it is back.
    std::optional<support::Error> restore(const support::Context& ctx, const RestoreStep& step);
    void watch(const RollbackReport& report) const;

    // The app of the result's region.
    support::Status rollbackApp(const support::Context& ctx, const ActionResult& r, const DeploymentPlan& plan);
    support::Status rollbackInstance(const support::Context& ctx, const std::string& name,
                                     const config::InfraTemplate& on, const DeploymentPlan& plan);

    template <class... Args>
    void logf(fmt::format_string<Args...> format, Args&&... args) const {
        if (logger_) logger_->Printf("[ResourceManager] " + fmt::format(format, std::forward<Args>(args)...));
    }

    std::shared_ptr<ports::AppRepository> appRepo_;
    std::shared_ptr<ports::AppInstanceRepository> appInstRepo_;
    std::int64_t parallelLimit_;
    bool rollbackOnFail_;
    std::shared_ptr<support::Logger> logger_;
    StrategyConfig strategyConfig_;
    RollbackWatcher rollbackWatcher_;
};

}  // namespace orvane::apply
