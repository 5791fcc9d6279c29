#pragma once
// Under blue-green and rolling the new version runs beside the old ones until it is ready: the
// plan finds the other versions of the file's app and their instances, to retire them, and
// refuses a change that only a new version can carry.

#include <string>
#include <string_view>
#include <vector>

#include "internal/config/types.hpp"
#include "internal/core/apply/types.hpp"
#include "internal/core/ports/driven/repositories.hpp"
#include "internal/support/context.hpp"

namespace orvane::apply {

// Blue-green and rolling: the strategies that keep the old version running beside the new.
bool keepsOldVersionsRunning(const std::string& strategy);

// The platform holds one app per version, so the app cannot change under the same appVersion
// while its old copy keeps running. Fails with "the application changed but appVersion did not:
// <strategy> needs a new appVersion (or deploymentStrategy: recreate)" when the app is planned
// "UPDATE", or when the image of a Docker app differs from the one on the platform.
support::Status refuseChangeWithoutNewVersion(const AppAction& app, const config::OrvaneConfig& cfg,
                                              const std::string& strategy);
// That refusal's error, for the strategy named.
support::Error changeNeedsNewVersion(std::string_view strategy);

struct SupersededQuery {
    std::string Region;         // the app's region; the sites of other regions are not asked
    support::Duration Timeout;  // of each query
    std::size_t Gate = 1;       // instance queries at once
};

// Every version of the file's app in the region other than the file's own (ShowApps, any
// version), each with its instances on the file's sites in that region: all planned "DELETE", reason
// "superseded by <the file's version>". An instance that runs anything else is left out.
support::Result<std::vector<SupersededVersion>> planSuperseded(const support::Context& ctx,
                                                               ports::AppRepository& apps,
                                                               ports::AppInstanceRepository& instances,
                                                               const config::OrvaneConfig& cfg,
                                                               const SupersededQuery& query);

}  // namespace orvane::apply
