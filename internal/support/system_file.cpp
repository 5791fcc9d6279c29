#include "internal/support/system_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvane::support {

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<UniqueFd, int> openForReading(const std::string& path, int extraFlags) {
    if (path.find('\0') != std::string::npos) return std::unexpected(EINVAL);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extraFlags);
    if (fd < 0) return std::unexpected(errno);
    return UniqueFd(fd);
}

Error systemError(std::string_view op, std::string_view path, int errnum) {
    std::string reason = std::strerror(errnum);
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z')
        reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    std::string text;
    text.append(op).append(" ").append(path).append(": ").append(reason);
    return Error::make(std::move(text));
}

}  // namespace orvane::support
