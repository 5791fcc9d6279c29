#pragma once
// Looking at the deployment file and the manifest, and reading them whole within a size bound.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "internal/support/error.hpp"
#include "internal/support/system_file.hpp"

namespace orvane::config {

// Deployment files are a few kilobytes; the bounds only stop a device or a runaway stream.
inline constexpr std::size_t kMaxDeploymentFileBytes = 64u << 20;
inline constexpr std::size_t kMaxManifestFileBytes = 64u << 20;

// The whole content of an open file within limit bytes; the error is the system's error
// number, or 0 when the file is larger than limit. Pipes and devices are read as streams.
std::expected<std::string, int> readWithin(int fd, std::size_t limit);

// The whole content of the file at path. Pipes and devices are read as streams, so a file
// whose size the system reports as zero is still read, up to the bound.
support::Result<std::string> readFileBounded(const std::string& path, std::size_t limit);

// The same for a file already opened from path, which names it in errors.
support::Result<std::string> readOpenFile(const support::UniqueFd& fd, const std::string& path, std::size_t limit);

}  // namespace orvane::config
