#include "internal/core/apply/create_records.hpp"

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
    if (!cfg.Spec.InfraTemplate.empty()) app.DefaultFlavor.Name = cfg.Spec.InfraTemplate.front().FlavorName;
    app.ServerlessConfig = support::Value{support::Value::Object{}};
    app.DeploymentGenerator = "kubernetes-basic";
    app.DeploymentManifest = manifest;
    app.RequiredOutboundConnections = convertNetworkRules(cfg.Spec.Network ? &*cfg.Spec.Network : nullptr);
    return app;
}

}  // namespace orvane::apply
