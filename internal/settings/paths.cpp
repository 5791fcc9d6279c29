/*
 * Works on paths as text: it picks a format by extension and builds absolute, clean paths, asking
 * the system only for the working directory. Nothing here checks that a path exists.
 */
#include "internal/settings/paths.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/config/types.hpp"

namespace orvane::settings {

std::optional<SettingsFormat> formatOfPath(std::string_view path) {
    // Cutting at the last "/" keeps a dot in a directory name from counting: "dir.yaml/file" has
    // no extension.
    std::string_view base = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    size_t dot = base.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view ext = base.substr(dot + 1);
    // The match is case-sensitive, so "a.YAML" has no format.
    if (ext == "yaml" || ext == "yml") return SettingsFormat::Yaml;
    if (ext == "json") return SettingsFormat::Json;
    if (ext == "toml") return SettingsFormat::Toml;
    if (ext == "dotenv" || ext == "env") return SettingsFormat::Dotenv;
    return std::nullopt;
}

support::Result<std::string> workingDirectory() {
    std::string cwd(4096, '\0');
    while (!::getcwd(cwd.data(), cwd.size())) {
        // ERANGE means that the buffer is too small. It doubles from 4096 bytes, and 2 MiB is the
        // last size tried.
        if (errno != ERANGE || cwd.size() > (1u << 20)) return support::fail(std::strerror(errno));
        cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::strlen(cwd.c_str()));
    return cwd;
}

std::string absoluteClean(std::string_view path) {
    std::string full;
    if (path.empty() || path[0] != '/') {
        full = workingDirectory().value_or("");
        full += '/';
    }
    full += path;
    return config::cleanPath(full);
}

std::string joinPath(const std::string& dir, std::string_view name) {
    // The root already ends in "/", so adding another would give "//name".
    return dir == "/" ? "/" + std::string(name) : dir + "/" + std::string(name);
}

}  // namespace orvane::settings
