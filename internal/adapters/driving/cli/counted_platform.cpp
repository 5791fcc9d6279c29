#include "internal/adapters/driving/cli/counted_platform.hpp"

namespace orvane::cli {

using ports::Context;
using ports::Result;
using ports::Status;

Status CountedPlatform::CreateApp(const Context& ctx, const std::string& region, const domain::App* app) {
    return counted([&] { return apps_->CreateApp(ctx, region, app); });
}
Status CountedPlatform::DeleteApp(const Context& ctx, const std::string& region, domain::AppKey key) {
    return counted([&] { return apps_->DeleteApp(ctx, region, std::move(key)); });
}
Result<domain::App> CountedPlatform::ShowApp(const Context& ctx, const std::string& region, domain::AppKey key) {
    return counted([&] { return apps_->ShowApp(ctx, region, std::move(key)); });
}
Result<std::vector<domain::App>> CountedPlatform::ShowApps(const Context& ctx, const std::string& region,
                                                           domain::AppKey filter) {
    return counted([&] { return apps_->ShowApps(ctx, region, std::move(filter)); });
}
Status CountedPlatform::UpdateApp(const Context& ctx, const std::string& region, const domain::App* app) {
    return counted([&] { return apps_->UpdateApp(ctx, region, app); });
}

Status CountedPlatform::CreateAppInstance(const Context& ctx, const std::string& region,
                                          const domain::AppInstance* inst) {
    return counted([&] { return instances_->CreateAppInstance(ctx, region, inst); });
}
Status CountedPlatform::DeleteAppInstance(const Context& ctx, const std::string& region, domain::AppInstanceKey key) {
    return counted([&] { return instances_->DeleteAppInstance(ctx, region, std::move(key)); });
}
Status CountedPlatform::RefreshAppInstance(const Context& ctx, const std::string& region, domain::AppInstanceKey key) {
    return counted([&] { return instances_->RefreshAppInstance(ctx, region, std::move(key)); });
}
Result<domain::AppInstance> CountedPlatform::ShowAppInstance(const Context& ctx, const std::string& region,
                                                             domain::AppInstanceKey key) {
    return counted([&] { return instances_->ShowAppInstance(ctx, region, std::move(key)); });
}
Result<std::vector<domain::AppInstance>> CountedPlatform::ShowAppInstances(const Context& ctx,
                                                                           const std::string& region,
                                                                           domain::AppInstanceKey filter) {
    return counted([&] { return instances_->ShowAppInstances(ctx, region, std::move(filter)); });
}
Status CountedPlatform::UpdateAppInstance(const Context& ctx, const std::string& region,
                                          const domain::AppInstance* inst) {
    return counted([&] { return instances_->UpdateAppInstance(ctx, region, inst); });
}

}  // namespace orvane::cli
