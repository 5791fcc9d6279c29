// Reads a deployment file: the file, its YAML, the manifest path, the checks, the manifest.

#include "internal/config/parser.hpp"

#include <cerrno>

#include "internal/config/file_reader.hpp"
#include "internal/support/system_file.hpp"

namespace orvane::config {
namespace {

using support::fail;
using support::wrap;

// The directory part of filename as the manifest path is resolved against.
std::string directoryOf(const std::string& filename) {
    size_t slash = filename.rfind('/');
    if (slash == std::string::npos) return ".";
    // The slash is kept in the part handed on, so that "/app.yaml" gives "/" and not an empty
    // text.
    return cleanPath(std::string_view(filename).substr(0, slash + 1));
}

// Overwrites the paths in place, so validation, the manifest read and the caller all see the
// resolved form. A second call would resolve an already resolved path again.
void resolveRelativePaths(OrvaneConfig& config, std::string_view configDir) {
    if (config.Spec.K8sApp) config.Spec.K8sApp->ManifestFile = config.Spec.K8sApp->GetManifestPath(configDir);
    if (config.Spec.DockerApp) config.Spec.DockerApp->ManifestFile = config.Spec.DockerApp->GetManifestPath(configDir);
}

Status validateManifestFile(const std::string& filename) {
    struct stat st {};
    if (int err = support::statFile(filename, st))
        return fail(wrap("cannot access manifest file " + filename, support::systemError("stat", filename, err)));
    if (S_ISDIR(st.st_mode)) return fail("manifest file cannot be a directory: " + filename);
    // Refuses more than empty regular files: a device such as /dev/zero also reports size 0, so it
    // stops here and the stream reading in readWithin is not reached for it.
    if (st.st_size == 0) return fail("manifest file cannot be empty: " + filename);
    return {};
}

support::Result<std::string> readManifestFiles(const OrvaneConfig& config) {
    std::string path = config.Spec.GetManifestFile();
    // Naming no manifest is a success with empty text, as for a docker app that has just an image.
    if (path.empty()) return std::string();
    if (auto st = validateManifestFile(path); !st) return fail(wrap("manifest file validation failed", st.error()));
    auto text = readFileBounded(path, kMaxManifestFileBytes);
    if (!text) return fail(wrap("cannot read manifest file " + path, text.error()));
    return text;
}

}  // namespace

support::Result<ParsedFile> ConfigParser::ParseFile(const std::string& filename) const {
    if (filename.empty()) return fail("filename cannot be empty");
    // The open itself tells a missing file apart, so the file is looked up only once.
    auto fd = support::openForReading(filename);
    if (!fd && fd.error() == ENOENT) return fail("configuration file does not exist: " + filename);
    // An open that failed for another reason is turned into a failed read result, so that both
    // kinds of failure get the same wrapping below.
    auto data = fd ? readOpenFile(*fd, filename, kMaxDeploymentFileBytes)
                   : support::Result<std::string>(fail(support::systemError("open", filename, fd.error())));
    if (!data) return fail(wrap("failed to read configuration file " + filename, data.error()));
    return ParseData(*data, filename, directoryOf(filename));
}

// The order matters: paths are resolved first because validation looks the manifest up on disk,
// and the manifest is read last, so a fault in the configuration is reported ahead of an empty or
// unreadable manifest.
support::Result<ParsedFile> ConfigParser::ParseData(const std::string& data, const std::string& name,
                                                    const std::string& manifestDir) const {
    auto config = parseYAMLOnly(data);
    if (!config) return fail(wrap("failed to parse configuration file " + name, config.error()));
    resolveRelativePaths(**config, manifestDir);
    if (auto valid = (*config)->Validate(); !valid)
        return fail(wrap("configuration validation failed in " + name, valid.error()));
    auto manifest = readManifestFiles(**config);
    if (!manifest) return fail(wrap("failed to read manifest files", manifest.error()));
    return ParsedFile{std::move(*config), std::move(*manifest)};
}

// Checks the configuration as it stands; unlike ParseData, it resolves no manifest path
// beforehand.
Status ConfigParser::Validate(const OrvaneConfig* config) const {
    if (!config) return fail("configuration cannot be nil");
    return config->Validate();
}

}  // namespace orvane::config
