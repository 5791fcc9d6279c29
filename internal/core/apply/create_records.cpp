/*
 * Builds the keys and records that creates send, from a planned action and the deployment file
 * alone. Nothing is asked of the platform, so equal input gives equal records. Each function reads
 * the action's desired state without a test, so it must be set beforehand.
 */
#include "internal/core/apply/create_records.hpp"

#include <algorithm>

namespace orvane::apply {

domain::AppInstanceKey instanceKey(const InstanceAction& action) {
    return {action.Desired->Organization, action.InstanceName, {action.Target.CloudletOrg, action.Target.CloudletName}};
}

domain::AppInstance instanceToCreate(const InstanceAction& action, const config::OrvaneConfig& cfg) {
    domain::AppInstance inst;
    inst.Key = instanceKey(action);
    inst.AppKey = {action.Desired->Organization, cfg.Metadata.Name, cfg.Metadata.AppVersion};
    inst.Flavor.Name = action.Target.FlavorName;
    return inst;
}

domain::App appToCreate(const AppAction& action, const config::OrvaneConfig& cfg, const std::string& manifest) {
    const AppState& desired = *action.Desired;
    domain::App app;
    app.Key = {desired.Organization, desired.Name, desired.Version};
    app.Deployment = cfg.GetDeploymentType();
    app.ImagePath = cfg.GetImagePath();
    app.AllowServerless = true;
    // The flavor of the region's first site: each region has its own flavors.
    const auto& sites = cfg.Spec.InfraTemplate;
    // With sites EU/small and US/large, a desired region US takes large. A region without a site
    // falls back to the first site's flavor, and without any sites the flavor is left unset.
    const auto first = std::ranges::find(sites, desired.Region, &config::InfraTemplate::Region);
    if (first != sites.end()) app.DefaultFlavor.Name = first->FlavorName;
    else if (!sites.empty()) app.DefaultFlavor.Name = sites.front().FlavorName;
    app.ServerlessConfig = support::Value{support::Value::Object{}};
    app.DeploymentGenerator = "kubernetes-basic";
    app.DeploymentManifest = manifest;
    // A file without a network section passes null here.
    app.RequiredOutboundConnections = convertNetworkRules(cfg.Spec.Network ? &*cfg.Spec.Network : nullptr);
    return app;
}

}  // namespace orvane::apply
