// The checks of a deployment file's records; each reports only the first fault it finds.

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "internal/config/space.hpp"
#include "internal/config/types.hpp"
#include "internal/support/lower_case.hpp"
#include "internal/support/system_file.hpp"

namespace orvane::config {
namespace {

using support::fail;

// Only a missing file is reported here; other failures to look at it are the parser's to report.
bool missing(const std::string& path) {
    // The word struct is needed because POSIX also has a function named stat. Any result other
    // than ENOENT, a refused permission for instance, counts as not missing and lets the check
    // pass.
    struct stat st {};
    return support::statFile(path, st) == ENOENT;
}

Status manifestExists(const std::string& path) {
    if (missing(path)) return fail("manifestFile does not exist: " + path);
    return {};
}

// Takes the full 64-bit number, so 65536 or a negative value is compared as written and not
// wrapped into the range first.
bool portInRange(std::int64_t p) { return p >= 1 && p <= 65535; }

}  // namespace

// Kind must match exactly, without trimming or change of letter case. Each level puts its own
// prefix before the inner text, so a message reads from the outside in: "spec validation failed:
// network validation failed: ...".
Status OrvaneConfig::Validate() const {
    if (Kind.empty()) return fail("kind is required");
    if (Kind != "orvane-deployment") return fail("unsupported kind: " + Kind + ", expected 'orvane-deployment'");
    if (auto st = Metadata.Validate(); !st) return fail(support::wrap("metadata validation failed", st.error()));
    if (auto st = Spec.Validate(); !st) return fail(support::wrap("spec validation failed", st.error()));
    return {};
}

// Emptiness is tested first, so a name of two blanks is reported for its white space and not as
// missing. Inner blanks pass: "my web" is fine.
Status Metadata::Validate() const {
    if (Name.empty()) return fail("metadata.name is required");
    if (hasSurroundingSpace(Name)) return fail("metadata.name cannot have leading/trailing whitespace");
    if (AppVersion.empty()) return fail("metadata.appVersion is required");
    if (hasSurroundingSpace(AppVersion)) return fail("metadata.appVersion cannot have leading/trailing whitespace");
    if (Organization.empty()) return fail("metadata.organization is required");
    if (hasSurroundingSpace(Organization)) return fail("metadata.Organization cannot have leading/trailing whitespace");
    return {};
}

// The first two tests leave exactly one app, so only one of the two app checks below runs. That
// check may look at the file system, so the result can change while the record does not.
Status Spec::Validate() const {
    if (!K8sApp && !DockerApp) return fail("spec must define either k8sApp or dockerApp");
    if (K8sApp && DockerApp) return fail("spec cannot define both k8sApp and dockerApp");
    if (K8sApp)
        if (auto st = K8sApp->Validate(); !st) return fail(support::wrap("k8sApp validation failed", st.error()));
    if (DockerApp)
        if (auto st = DockerApp->Validate(); !st) return fail(support::wrap("dockerApp validation failed", st.error()));
    if (InfraTemplate.empty()) return fail("infraTemplate is required and must contain at least one target");
    for (size_t i = 0; i < InfraTemplate.size(); ++i)
        if (auto st = InfraTemplate[i].Validate(); !st)
            return fail(support::wrap(fmt::format("infraTemplate[{}] validation failed", i), st.error()));
    // Leaving the section out is fine, but a present section without connections is refused.
    if (Network)
        if (auto st = Network->Validate(); !st) return fail(support::wrap("network validation failed", st.error()));
    // Looks at the raw text: "" is skipped, while "  " goes on to the name check and fails there.
    if (!DeploymentStrategy.empty())
        if (auto st = ValidateDeploymentStrategy(); !st)
            return fail(support::wrap("deploymentStrategy validation failed", st.error()));
    if (Rolling)
        if (auto st = Rolling->Validate(); !st) return fail(support::wrap("rolling validation failed", st.error()));
    return {};
}

// An empty name is refused here: only Validate lets an absent strategy stand for the default.
Status Spec::ValidateDeploymentStrategy() const {
    // Normalised the same way as in GetDeploymentStrategy, so a name accepted here comes out of
    // that query equal to one of the three constants. Keep the two in step.
    std::string name = support::lowerCase(trimSpace(DeploymentStrategy));
    if (name == StrategyRecreate || name == StrategyBlueGreen || name == StrategyRolling) return {};
    return fail("deploymentStrategy must be one of: recreate, blue-green, rolling");
}

// Checked whatever the strategy, so that a file does not turn invalid when it switches to rolling.
Status RollingConfig::Validate() const {
    // A section without batchSize passes, and GetRollingBatchSize then answers with the default.
    if (BatchSize && (*BatchSize < kMinBatchSize || *BatchSize > kMaxBatchSize))
        return fail(fmt::format("batchSize must be between {} and {}", kMinBatchSize, kMaxBatchSize));
    return {};
}

Status K8sApp::Validate() const {
    if (ManifestFile.empty()) return fail("manifestFile is required");
    return manifestExists(ManifestFile);
}

// The image is required even when a manifest is named. The manifest is optional, but one that is
// named must exist.
Status DockerApp::Validate() const {
    if (Image.empty()) return fail("image is required");
    if (!ManifestFile.empty()) return manifestExists(ManifestFile);
    return {};
}

Status InfraTemplate::Validate() const {
    if (Region.empty()) return fail("region is required");
    if (CloudletOrg.empty()) return fail("cloudletOrg is required");
    if (CloudletName.empty()) return fail("cloudletName is required");
    if (FlavorName.empty()) return fail("flavorName is required");
    // White space is looked at only after all four fields proved non-empty: {" EU", "op", "site",
    // ""} is reported for flavorName, not for region. The pointers refer to this record's own
    // strings, so nothing is copied.
    const std::pair<std::string_view, const std::string*> fields[] = {
        {"region", &Region}, {"cloudletOrg", &CloudletOrg}, {"cloudletName", &CloudletName}, {"flavorName", &FlavorName}};
    for (const auto& [key, value] : fields)
        if (hasSurroundingSpace(*value)) return fail(fmt::format("{} cannot have leading/trailing whitespace", key));
    return {};
}

Status NetworkConfig::Validate() const {
    if (OutboundConnections.empty()) return fail("outboundConnections is required when network is specified");
    for (size_t i = 0; i < OutboundConnections.size(); ++i)
        if (auto st = OutboundConnections[i].Validate(); !st)
            return fail(support::wrap(fmt::format("outboundConnections[{}] validation failed", i), st.error()));
    return {};
}

Status OutboundConnection::Validate() const {
    if (Protocol.empty()) return fail("protocol is required");
    // Not trimmed, unlike the strategy: "TCP" passes and " tcp" is refused.
    std::string p = support::lowerCase(Protocol);
    if (p != "tcp" && p != "udp" && p != "icmp") return fail("protocol must be one of: tcp, udp, icmp");
    // The port checks do not depend on the protocol, so an icmp rule needs ports from 1 to 65535
    // as well.
    if (!portInRange(PortRangeMin)) return fail("portRangeMin must be between 1 and 65535");
    if (!portInRange(PortRangeMax)) return fail("portRangeMax must be between 1 and 65535");
    // Equal bounds are allowed and mean a single port, such as 443 to 443.
    if (PortRangeMax < PortRangeMin)
        return fail(fmt::format("portRangeMin ({}) cannot be greater than portRangeMax ({})", PortRangeMin, PortRangeMax));
    if (RemoteCIDR.empty()) return fail("remoteCIDR is required");
    return {};
}

}  // namespace orvane::config
