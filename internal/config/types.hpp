#pragma once
// The records of a deployment file, their checks and the queries the deployment engine asks.
// Texts are held as written; an empty text means "not given". Optional sections are absent or
// present, and a present but empty section is not the same as an absent one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/support/error.hpp"

namespace orvane::config {

using support::Status;

// Used for Kubernetes apps and for Docker apps without an image.
inline constexpr std::string_view kDefaultImagePath = "https://registry-1.docker.io/library/nginx:latest";
// The strategies a file may name, and the one of a file that names none.
inline constexpr std::string_view StrategyRecreate = "recreate";
inline constexpr std::string_view StrategyBlueGreen = "blue-green";
inline constexpr std::string_view StrategyRolling = "rolling";
inline constexpr std::string_view StrategyDefault = StrategyRecreate;
// How many sites a rolling release takes at once: the bounds, and the number when not given.
inline constexpr std::int64_t kMinBatchSize = 1;
inline constexpr std::int64_t kMaxBatchSize = 50;
inline constexpr std::int64_t kDefaultBatchSize = 1;

// The file's keys: name, appVersion, organization.
struct Metadata {
    std::string Name;
    std::string AppVersion;
    std::string Organization;
    Status Validate() const;
};

// Key manifestFile; the parser replaces a relative path by its resolved form.
struct K8sApp {
    std::string ManifestFile;
    Status Validate() const;
    std::string GetManifestPath(std::string_view configDir) const;
};

// Keys manifestFile (may be empty) and image.
struct DockerApp {
    std::string ManifestFile;
    std::string Image;
    Status Validate() const;
    std::string GetManifestPath(std::string_view configDir) const;
};

// One deployment target; keys region, cloudletOrg, cloudletName, flavorName.
struct InfraTemplate {
    std::string Region;
    std::string CloudletOrg;
    std::string CloudletName;
    std::string FlavorName;
    Status Validate() const;
    bool operator==(const InfraTemplate&) const = default;
};

// Keys protocol ("tcp", "udp" or "icmp" in any case, held as written), portRangeMin,
// portRangeMax, remoteCIDR (only its presence is checked).
struct OutboundConnection {
    std::string Protocol;
    std::int64_t PortRangeMin = 0;
    std::int64_t PortRangeMax = 0;
    std::string RemoteCIDR;
    Status Validate() const;
};

// Key outboundConnections, in file order.
struct NetworkConfig {
    std::vector<OutboundConnection> OutboundConnections;
    Status Validate() const;
};

// Key batchSize: sites taken at once by a rolling release; absent means kDefaultBatchSize.
struct RollingConfig {
    std::optional<std::int64_t> BatchSize;
    Status Validate() const;
};

// Keys k8sApp, dockerApp, infraTemplate (in file order), network, deploymentStrategy, rolling.
struct Spec {
    std::optional<config::K8sApp> K8sApp;
    std::optional<config::DockerApp> DockerApp;
    std::vector<config::InfraTemplate> InfraTemplate;
    std::optional<NetworkConfig> Network;
    std::string DeploymentStrategy;  // empty: the default, "recreate"
    std::optional<RollingConfig> Rolling;

    Status Validate() const;
    Status ValidateDeploymentStrategy() const;
    // Trimmed and lower-cased, or "recreate" when not given.
    std::string GetDeploymentStrategy() const;
    bool IsK8sApp() const { return K8sApp.has_value(); }
    bool IsDockerApp() const { return DockerApp.has_value(); }
    // The Kubernetes app's manifest path, else the Docker app's, else empty.
    std::string GetManifestFile() const;
    // rolling.batchSize when given, else kDefaultBatchSize.
    std::int64_t GetRollingBatchSize() const;
};

// The whole file; keys kind, metadata, spec.
struct OrvaneConfig {
    std::string Kind;  // must be "orvane-deployment"
    config::Metadata Metadata;
    config::Spec Spec;

    Status Validate() const;
    // "kubernetes" with a k8sApp section, else "docker".
    std::string GetDeploymentType() const;
    // The Docker app's image when given, else kDefaultImagePath.
    std::string GetImagePath() const;
};

// "/"-joined and cleaned lexically: repeated "/" merged, "." dropped, ".." removing the element
// before it (dropped at the root, kept at the start of a relative path), no trailing "/", "."
// when nothing is left. The file system is not consulted.
std::string cleanPath(std::string_view path);

}  // namespace orvane::config
