/*
 * Probes fixed names in the home directory one after another and stops at the first hit.
 */
#include "internal/settings/home_file.hpp"

#include <sys/stat.h>

#include <array>

#include "internal/settings/paths.hpp"
#include "internal/support/system_file.hpp"

namespace orvane::settings {
namespace {

// The order decides between several files: .orvane.json wins over .orvane.yaml. The list is wider
// than what formatOfPath accepts, so a path found here may have no format there.
constexpr std::array<std::string_view, 12> kExtensions = {"json", "toml", "yaml", "yml", "properties", "props",
                                                          "prop", "hcl", "tfvars", "dotenv", "env", "ini"};

// A failed stat counts as absent, whatever the reason.
bool isFile(const std::string& path) {
    struct stat st = {};
    return support::statFile(path, st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<std::string> findHomeSettingsFile(std::string_view home) {
    std::string dir = absoluteClean(home);
    for (std::string_view ext : kExtensions) {
        std::string candidate = joinPath(dir, ".orvane." + std::string(ext));
        if (isFile(candidate)) return candidate;
    }
    std::string bare = joinPath(dir, ".orvane");
    if (isFile(bare)) return bare;
    return std::nullopt;
}

}  // namespace orvane::settings
