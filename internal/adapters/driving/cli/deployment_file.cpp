#include "internal/adapters/driving/cli/deployment_file.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "internal/settings/paths.hpp"
#include "internal/support/output.hpp"
#include "internal/support/system_file.hpp"

namespace orvane::cli {
namespace {

support::Result<std::string> absolutePath(const std::string& path) {
    if (path.starts_with('/')) return config::cleanPath(path);
    auto cwd = settings::workingDirectory();
    if (!cwd) return support::fail(support::wrap("failed to resolve config file path", cwd.error()));
    return config::cleanPath(*cwd + "/" + path);
}

bool exists(const std::string& path) {
    struct stat st{};
    return support::statFile(path, st) != ENOENT;  // other failures are the parser's to report
}

}  // namespace

support::Result<config::ParsedFile> loadConfiguration(const std::string& configPath) {
    auto path = absolutePath(configPath);
    if (!path) return support::fail(path.error());
    if (!exists(*path)) return support::fail("configuration file not found: " + *path);
    support::writeStdout("📄 Loading configuration from: " + *path + "\n");

    config::ConfigParser parser;
    auto parsed = parser.ParseFile(*path);
    if (!parsed) return support::fail(support::wrap("failed to parse configuration", parsed.error()));
    if (auto ok = parser.Validate(parsed->config.get()); !ok)
        return support::fail(support::wrap("configuration validation failed", ok.error()));
    support::writeStdout("✅ Configuration loaded successfully: " + parsed->config->Metadata.Name + "\n");
    return parsed;
}

}  // namespace orvane::cli
