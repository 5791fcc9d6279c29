#include "internal/adapters/driving/cli/deployment_file.hpp"

#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>

#include "internal/config/file_reader.hpp"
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

// A stream has no directory of its own: a relative manifest path is the working directory's.
support::Result<config::ParsedFile> parseStream(const config::ConfigParser& parser, const support::UniqueFd& fd,
                                                const std::string& name) {
    auto data = config::readOpenFile(fd, name, config::kMaxDeploymentFileBytes);
    if (!data) return support::fail(support::wrap("failed to read configuration file " + name, data.error()));
    auto cwd = settings::workingDirectory();
    if (!cwd) return support::fail(support::wrap("failed to resolve manifest path", cwd.error()));
    return parser.ParseData(*data, name, *cwd);
}

// The file at path, or what stands there: a pipe (-f <(...)) or a device is read as a stream.
support::Result<config::ParsedFile> parsePath(const config::ConfigParser& parser, const std::string& path,
                                              const struct stat& st) {
    if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISSOCK(st.st_mode)) return parser.ParseFile(path);
    auto fd = support::openForReading(path);
    if (!fd) return parser.ParseFile(path);  // its words for a file that cannot be opened
    return parseStream(parser, *fd, path);
}

}  // namespace

support::Result<config::ParsedFile> loadConfiguration(const std::string& configPath) {
    config::ConfigParser parser;
    support::Result<config::ParsedFile> parsed;
    if (configPath == kStdinFile) {
        support::writeStdout("📄 Loading configuration from: standard input\n");
        parsed = parseStream(parser, support::UniqueFd(::dup(STDIN_FILENO)), "(standard input)");
    } else {
        auto path = absolutePath(configPath);
        if (!path) return support::fail(path.error());
        struct stat st = {};
        // Failures other than a missing file are the parser's to report.
        if (support::statFile(*path, st) == ENOENT) return support::fail("configuration file not found: " + *path);
        support::writeStdout("📄 Loading configuration from: " + *path + "\n");
        parsed = parsePath(parser, *path, st);
    }
    if (!parsed) return support::fail(support::wrap("failed to parse configuration", parsed.error()));
    if (auto ok = parser.Validate(parsed->config.get()); !ok)
        return support::fail(support::wrap("configuration validation failed", ok.error()));
    support::writeStdout("✅ Configuration loaded successfully: " + parsed->config->Metadata.Name + "\n");
    return parsed;
}

}  // namespace orvane::cli
