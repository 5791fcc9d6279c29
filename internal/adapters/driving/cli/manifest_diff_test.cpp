/*
 * Pins the exact text of manifestDiffText, plain and coloured. The helpers build the smallest
 * config and plan it needs, so no platform call or terminal is involved.
 */
#include "internal/adapters/driving/cli/manifest_diff.hpp"

#include <gtest/gtest.h>

namespace orvane::cli {
namespace {

// The path given here is what the "+++" header must show.
config::OrvaneConfig k8sFile() {
    config::OrvaneConfig cfg;
    cfg.Spec.K8sApp = config::K8sApp{"/srv/web.yaml"};
    return cfg;
}

// The type is set because changes are listed for updates only; create overrides it below.
apply::DeploymentPlan update(std::vector<std::string> changes) {
    apply::DeploymentPlan plan;
    plan.AppAction.Type = std::string(apply::ActionUpdate);
    plan.AppAction.Changes = std::move(changes);
    return plan;
}

// The hash line must vanish, and the nested rule must end up four blanks deep: two of its own and
// two from the prefix.
TEST(ManifestDiff, BlockAfterThePlan) {
    const auto plan = update({"Manifest hash changed: aa -> bb", "App type changed: DOCKER -> KUBERNETES",
                              "Outbound connections changed:\n  - Added outbound connection: tcp 443-443 to 0.0.0.0/0\n"});
    EXPECT_EQ(manifestDiffText(std::string("a: 1\n"), k8sFile(), plan, "a: 2\n", false),
              "\nManifest changes:\n--- platform\n+++ /srv/web.yaml\n@@ -1 +1 @@\n-a: 1\n+a: 2\n"
              "\nChanged fields:\n  App type changed: DOCKER -> KUBERNETES\n  Outbound connections changed:\n"
              "    - Added outbound connection: tcp 443-443 to 0.0.0.0/0\n");
    // Equal manifests still get a line saying so, while an empty list of changes gets no heading.
    EXPECT_EQ(manifestDiffText(std::string("a: 1\n"), k8sFile(), update({}), "a: 1\n", false), "\nManifest changes: none\n");
    // A file without a manifest has only its fields; a create lists none of its own.
    config::OrvaneConfig docker;
    docker.Spec.DockerApp = config::DockerApp{};
    EXPECT_EQ(manifestDiffText(std::nullopt, docker, update({"App type changed: A -> B"}), "", false),
              "\nChanged fields:\n  App type changed: A -> B\n");
    apply::DeploymentPlan create = update({"Create new application"});
    create.AppAction.Type = std::string(apply::ActionCreate);
    // No manifest file and no update leave nothing, not even a heading.
    EXPECT_EQ(manifestDiffText(std::nullopt, docker, create, "", false), "");
}

// On a terminal: each kind of line in its colour, and what the platform sent made harmless.
TEST(ManifestDiff, ColourAroundTextMadeSafe) {
    // The escape and bell characters in the manifest must come out as visible text, while the
    // colour codes around them stay real.
    const std::string text = manifestDiffText(std::string("a: \x1b]0;x\x07\n"), k8sFile(), update({}), "a: 2\n", true);
    EXPECT_EQ(text,
              "\nManifest changes:\n\x1b[1m--- platform\x1b[0m\n\x1b[1m+++ /srv/web.yaml\x1b[0m\n"
              "\x1b[36m@@ -1 +1 @@\x1b[0m\n\x1b[31m-a: \\x1b]0;x\\x07\x1b[0m\n\x1b[32m+a: 2\x1b[0m\n");
}

}  // namespace
}  // namespace orvane::cli
