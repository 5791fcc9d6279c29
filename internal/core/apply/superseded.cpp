/*
 * Plans the removal of app versions other than the one in the config, and refuses a changed app
 * that kept its version. planSuperseded lists the app's versions in one region, turns each old one
 * into a deletion, then asks for the instance it would have on each site of that region. Answers
 * are matched to versions and sites by position alone, so the order of the queries matters. A
 * failed query ends the planning, except when an instance is simply not found.
 */
#include "internal/core/apply/superseded.hpp"

#include <fmt/format.h>

#include <memory>

#include "internal/core/apply/desired_state.hpp"
#include "internal/core/apply/state_queries.hpp"

namespace orvane::apply {
namespace {

std::string supersededReason(const config::OrvaneConfig& cfg) { return "superseded by " + cfg.Metadata.AppVersion; }

// False also covers the cases with nothing to compare: an app that is not a Docker app, or one
// without a current record.
bool imageChanged(const AppAction& app, const config::OrvaneConfig& cfg) {
    if (!cfg.Spec.IsDockerApp() || !app.Current || !app.Current->Record) return false;
    return app.Current->Record->ImagePath != cfg.GetImagePath();
}

AppAction appDeletion(domain::App record, const std::string& region, const config::OrvaneConfig& cfg) {
    AppAction a;
    a.Type = ActionDelete;
    a.Current = std::make_shared<const AppState>(currentAppState(std::move(record), region));
    // A deletion still needs a desired state, because the summary and the instance lookup read the
    // name, version and region from it.
    auto named = std::make_shared<AppState>();
    named->Name = a.Current->Name;
    named->Version = a.Current->Version;
    named->Organization = a.Current->Organization;
    named->Region = region;
    named->AppType = a.Current->AppType;
    a.Desired = std::move(named);
    a.ManifestHash = a.Current->ManifestHash;
    a.Reason = supersededReason(cfg);
    return a;
}

// The instance of `version` that the file's site would hold.
InstanceState instanceOfVersion(const config::OrvaneConfig& cfg, const config::InfraTemplate& site,
                                const std::string& version) {
    InstanceState s = desiredInstanceState(cfg, site);
    s.AppVersion = version;
    s.Name = getInstanceName(cfg.Metadata.Name, version);
    return s;
}

}  // namespace

bool keepsOldVersionsRunning(const std::string& strategy) {
    return strategy == StrategyBlueGreen || strategy == StrategyRolling;
}

support::Status refuseChangeWithoutNewVersion(const AppAction& app, const config::OrvaneConfig& cfg,
                                              const std::string& strategy) {
    // The image path is compared separately, so a new image under an old version is refused even
    // when the action is not an update.
    if (app.Type != ActionUpdate && !imageChanged(app, cfg)) return {};
    return support::fail(changeNeedsNewVersion(strategy));
}

support::Error changeNeedsNewVersion(std::string_view strategy) {
    return support::Error::make(fmt::format(
        "the application changed but appVersion did not: {} needs a new appVersion (or deploymentStrategy: recreate)",
        strategy));
}

support::Result<std::vector<SupersededVersion>> planSuperseded(const support::Context& ctx,
                                                               ports::AppRepository& apps,
                                                               ports::AppInstanceRepository& instances,
                                                               const config::OrvaneConfig& cfg,
                                                               const SupersededQuery& query) {
    const auto& meta = cfg.Metadata;
    const auto listCtx = ctx.WithTimeout(query.Timeout);
    auto listed = apps.ShowApps(listCtx, query.Region, {meta.Organization, meta.Name, ""});
    // The time limit covers the listing alone; the instance queries below start from the caller's
    // context.
    listCtx.cancel();
    if (!listed) return support::fail(support::wrap("failed to query other versions of the app", listed.error()));

    std::vector<SupersededVersion> versions;
    for (auto& app : *listed) {
        // The filter's empty version means any; a platform that matches loosely is not trusted.
        if (app.Key.Organization != meta.Organization || app.Key.Name != meta.Name) continue;
        // The version being deployed is not superseded. These checks come before the record is
        // moved from.
        if (app.Key.Version == meta.AppVersion) continue;
        versions.push_back({appDeletion(std::move(app), query.Region, cfg), {}});
    }
    if (versions.empty()) return versions;

    std::vector<config::InfraTemplate> sites;
    // Without a site in this region nothing is queried, and the loop that divides by the number of
    // sites never runs.
    for (auto& t : distinctSites(cfg))
        if (t.Region == query.Region) sites.push_back(std::move(t));
    std::vector<InstanceState> wanted;
    // Versions form the outer loop and sites the inner one, which the index arithmetic below
    // relies on.
    for (const auto& v : versions)
        for (const auto& site : sites) wanted.push_back(instanceOfVersion(cfg, site, v.App.Desired->Version));
    auto answers = queryInstanceStates(ctx, instances, wanted, query.Timeout, query.Gate);

    for (std::size_t i = 0; i < wanted.size(); ++i) {
        auto& answer = *answers[i];  // filled up to the first failure, where the walk stops
        if (!answer) {
            if (!isResourceNotFoundError(answer.error()))
                return support::fail(support::wrap("failed to query current instance state", answer.error()));
            continue;
        }
        // With 3 sites, answer 4 belongs to version 4 / 3 = 1 and site 4 % 3 = 1, both counted
        // from zero.
        SupersededVersion& v = versions[i / sites.size()];
        // An instance of that name that runs some other app is not this file's to retire.
        if (answer->AppName != meta.Name || answer->AppVersion != v.App.Desired->Version) continue;
        // An entry is added only for an instance that was found, starting as no action and then
        // turned into a deletion.
        InstanceAction& a = v.Instances.emplace_back(noActionFor(sites[i % sites.size()], std::move(wanted[i]), ""));
        a.Type = ActionDelete;
        a.Reason = supersededReason(cfg);
        a.Current = std::make_shared<const InstanceState>(std::move(*answer));
    }
    // A version without instances stays in the list, so its app is still deleted.
    return versions;
}

}  // namespace orvane::apply
