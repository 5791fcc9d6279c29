// The queries that the deployment engine asks of a deployment file's records.

#include "internal/config/types.hpp"

#include <vector>

#include "internal/config/space.hpp"
#include "internal/support/lower_case.hpp"

namespace orvane::config {
namespace {

// An empty name returns early, since joining it would turn "not given" into the directory itself.
// An absolute name comes back uncleaned: "/abs/../app.yaml" stays as it is.
std::string resolve(const std::string& manifestFile, std::string_view configDir) {
    if (manifestFile.empty()) return "";
    if (manifestFile.starts_with('/')) return manifestFile;
    return cleanPath(std::string(configDir) + "/" + manifestFile);
}

}  // namespace

std::string cleanPath(std::string_view path) {
    if (path.empty()) return ".";
    bool rooted = path.front() == '/';
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view part = path.substr(i, j - i);
        // Steps past the slash; after the last part i ends at size + 1, which stops the loop.
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A kept ".." must not be popped by the next one: "../../a/.." pushes two "..", then
            // pushes and pops "a", and leaves "../..". At the root there is nothing to climb, so
            // "/.." gives "/".
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!rooted) parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out = rooted ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    return out.empty() ? "." : out;
}

std::string K8sApp::GetManifestPath(std::string_view configDir) const { return resolve(ManifestFile, configDir); }
std::string DockerApp::GetManifestPath(std::string_view configDir) const { return resolve(ManifestFile, configDir); }

std::string Spec::GetDeploymentStrategy() const {
    // Tested before trimming, so a strategy made of blanks alone yields "" and not the default.
    if (DeploymentStrategy.empty()) return std::string(StrategyDefault);
    return support::lowerCase(trimSpace(DeploymentStrategy));
}

std::string Spec::GetManifestFile() const {
    if (K8sApp) return K8sApp->ManifestFile;
    if (DockerApp) return DockerApp->ManifestFile;
    return "";
}

std::int64_t Spec::GetRollingBatchSize() const {
    if (Rolling && Rolling->BatchSize) return *Rolling->BatchSize;
    return kDefaultBatchSize;
}

std::string OrvaneConfig::GetDeploymentType() const { return Spec.IsK8sApp() ? "kubernetes" : "docker"; }

std::string OrvaneConfig::GetImagePath() const {
    // K8sApp is not consulted: with both sections set, the type is "kubernetes" yet the image is
    // the Docker app's.
    if (Spec.DockerApp && !Spec.DockerApp->Image.empty()) return Spec.DockerApp->Image;
    return std::string(kDefaultImagePath);
}

}  // namespace orvane::config
