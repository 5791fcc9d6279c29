#pragma once
// --diff: what a deployment would change in the app, shown after the plan. The manifest as the
// platform holds it against the file's, as a unified diff, then a line per changed field or rule.

#include <string>

#include "internal/config/types.hpp"
#include "internal/core/apply/types.hpp"
#include "internal/core/ports/driven/repositories.hpp"

namespace orvane::cli {

// Asks the platform for the app (one ShowApp) and prints the changes on standard output; in
// colour on a terminal unless NO_COLOR is set.
support::Status printManifestDiff(ports::AppRepository& apps, const config::OrvaneConfig& cfg,
                                  const apply::DeploymentPlan& plan, const std::string& manifest);

// The block printManifestDiff prints, for the platform's manifest (none: the app is not there).
std::string manifestDiffText(const std::optional<std::string>& platformManifest, const config::OrvaneConfig& cfg,
                             const apply::DeploymentPlan& plan, const std::string& manifest, bool colour);

}  // namespace orvane::cli
