#pragma once
// The platform's repositories with a count of the calls under way, so that an interrupt can say
// how many operations it waits for.

#include <atomic>
#include <memory>

#include "internal/core/ports/driven/repositories.hpp"

namespace orvane::cli {

class CountedPlatform final : public ports::AppRepository, public ports::AppInstanceRepository {
public:
    CountedPlatform(std::shared_ptr<ports::AppRepository> apps, std::shared_ptr<ports::AppInstanceRepository> instances)
        : apps_(std::move(apps)), instances_(std::move(instances)) {}

    // Calls begun and not yet returned, from any thread.
    int inFlight() const { return inFlight_.load(); }

    ports::Status CreateApp(const ports::Context& ctx, const std::string& region, const domain::App* app) override;
    ports::Status DeleteApp(const ports::Context& ctx, const std::string& region, domain::AppKey key) override;
    ports::Result<domain::App> ShowApp(const ports::Context& ctx, const std::string& region, domain::AppKey key) override;
    ports::Result<std::vector<domain::App>> ShowApps(const ports::Context& ctx, const std::string& region,
                                                     domain::AppKey filter) override;
    ports::Status UpdateApp(const ports::Context& ctx, const std::string& region, const domain::App* app) override;

    ports::Status CreateAppInstance(const ports::Context& ctx, const std::string& region,
                                    const domain::AppInstance* inst) override;
    ports::Status DeleteAppInstance(const ports::Context& ctx, const std::string& region,
                                    domain::AppInstanceKey key) override;
    ports::Status RefreshAppInstance(const ports::Context& ctx, const std::string& region,
                                     domain::AppInstanceKey key) override;
    ports::Result<domain::AppInstance> ShowAppInstance(const ports::Context& ctx, const std::string& region,
                                                       domain::AppInstanceKey key) override;
    ports::Result<std::vector<domain::AppInstance>> ShowAppInstances(const ports::Context& ctx,
                                                                     const std::string& region,
                                                                     domain::AppInstanceKey filter) override;
    ports::Status UpdateAppInstance(const ports::Context& ctx, const std::string& region,
                                    const domain::AppInstance* inst) override;

private:
    template <class F>
    auto counted(F&& call) {
        ++inFlight_;
        struct Done {
            std::atomic<int>& n;
            ~Done() { --n; }
        } done{inFlight_};
        return call();
    }

    std::shared_ptr<ports::AppRepository> apps_;
    std::shared_ptr<ports::AppInstanceRepository> instances_;
    std::atomic<int> inFlight_{0};
};

}  // namespace orvane::cli
