/*
 * Wraps open(2) and stat(2) so that a failure comes back as an error number in the result, which
 * systemError can then turn into a readable Error.
 */
#include "internal/support/system_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/support/lower_case.hpp"

namespace orvane::support {

UniqueFd::~UniqueFd() {
    // A moved-from UniqueFd holds -1, so the descriptor is closed once, by its last holder.
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// A path with a NUL byte names no file, rather than the shorter path before the NUL.
bool namesNoFile(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

std::expected<UniqueFd, int> openForReading(const std::string& path, int extraFlags) {
    if (namesNoFile(path)) return std::unexpected(EINVAL);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extraFlags);
    // errno is read at once, before another call can change it.
    if (fd < 0) return std::unexpected(errno);
    return UniqueFd(fd);
}

int statFile(const std::string& path, struct stat& st) {
    if (namesNoFile(path)) return EINVAL;
    return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
}

Error systemError(std::string_view op, std::string_view path, int errnum) {
    std::string reason = std::strerror(errnum);
    // An empty reason has no first letter to change.
    if (!reason.empty()) reason[0] = lowerAscii(reason[0]);
    std::string text;
    text.append(op).append(" ").append(path).append(": ").append(reason);
    return Error::make(std::move(text));
}

}  // namespace orvane::support
