/*
 * Reads an app's or instance's record through its repository and flattens it into a state, with
 * the full record kept beside the copied fields. A failed query hands back the repository's own
 * error, so a caller can pass it to isResourceNotFoundError to tell absence from other failures.
 */
#include "internal/core/apply/state_queries.hpp"

#include "internal/core/apply/digest.hpp"
#include "internal/support/lower_case.hpp"
#include "internal/support/unanswered_error.hpp"

namespace orvane::apply {

AppState currentAppState(domain::App app, const std::string& region) {
    AppState s;
    s.Name = app.Key.Name;
    s.Version = app.Key.Version;
    s.Organization = app.Key.Organization;
    s.Region = region;
    // Any deployment other than exactly "kubernetes" counts as docker.
    s.AppType = app.Deployment == "kubernetes" ? AppTypeKubernetes : AppTypeDocker;
    s.ManifestHash = sha256Hex(app.DeploymentManifest);
    s.OutboundConnections = app.RequiredOutboundConnections;
    s.Exists = true;
    s.LastUpdated = std::chrono::system_clock::now();
    // Has to come after the reads above, since `app` is moved from here.
    s.Record = std::make_shared<const domain::App>(std::move(app));
    return s;
}

Result<AppState> getCurrentAppState(const support::Context& ctx, ports::AppRepository& repo, const AppState& desired,
                                    support::Duration timeout) {
    const auto queryCtx = ctx.WithTimeout(timeout);
    auto app = repo.ShowApp(queryCtx, desired.Region, {desired.Organization, desired.Name, desired.Version});
    // Ends the child context once the answer is in, rather than leaving it to its timeout.
    queryCtx.cancel();
    if (!app) return support::fail(app.error());
    return currentAppState(std::move(*app), desired.Region);
}

// The lookup key holds no app version. AppName and AppVersion are filled from the record, so they
// show which version the instance really runs, even when that is not the desired one.
Result<InstanceState> getCurrentInstanceState(const support::Context& ctx, ports::AppInstanceRepository& repo,
                                              const InstanceState& desired, support::Duration timeout) {
    const auto queryCtx = ctx.WithTimeout(timeout);
    auto inst = repo.ShowAppInstance(queryCtx, desired.Region,
                                     {desired.Organization, desired.Name, {desired.CloudletOrg, desired.CloudletName}});
    queryCtx.cancel();
    if (!inst) return support::fail(inst.error());
    InstanceState s;
    s.Name = inst->Key.Name;
    s.AppName = inst->AppKey.Name;
    s.AppVersion = inst->AppKey.Version;
    s.Organization = inst->Key.Organization;
    s.Region = desired.Region;
    s.CloudletOrg = inst->Key.CloudletKey.Organization;
    s.CloudletName = inst->Key.CloudletKey.Name;
    s.FlavorName = inst->Flavor.Name;
    s.State = inst->State;
    s.PowerState = inst->PowerState;
    s.Exists = true;
    s.LastUpdated = std::chrono::system_clock::now();
    s.Record = std::make_shared<const domain::AppInstance>(std::move(*inst));
    return s;
}

bool isResourceNotFoundError(const support::Error& err) {
    // Comes before the word search, because the text of an unanswered call, say "host not found",
    // could match it.
    if (support::isUnanswered(err)) return false;
    const std::string text = support::lowerCase(err.text());
    return text.contains("not found") || text.contains("does not exist") || text.contains("404");
}

}  // namespace orvane::apply
