#pragma once
// Opening a file for reading, and the system-style error of a file operation.

#include <sys/stat.h>

#include <expected>
#include <string>
#include <string_view>

#include "internal/support/error.hpp"

namespace orvane::support {

// An open file descriptor, closed when it goes.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    UniqueFd& operator=(UniqueFd&&) = delete;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// open(2) of path for reading, close-on-exec, with extraFlags: the descriptor or the system's
// error number. A path with a NUL byte names no file (EINVAL) rather than the shorter path.
std::expected<UniqueFd, int> openForReading(const std::string& path, int extraFlags = 0);

// stat(2) of path, following links: 0, or the system's error number. A NUL byte is refused
// as openForReading refuses it.
int statFile(const std::string& path, struct stat& st);

// "<op> <path>: <the system's reason for errnum>", the reason's first letter in lower case
// ("open /x: no such file or directory"), as the deployment file's and manifest's errors read.
Error systemError(std::string_view op, std::string_view path, int errnum);

}  // namespace orvane::support
