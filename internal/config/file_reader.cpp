/*
 * Reads files into memory without letting them outgrow a caller's limit. Opening, reading and
 * wording the errors are separate steps, so a descriptor opened elsewhere takes the same path as
 * one opened here by name.
 */
#include "internal/config/file_reader.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "internal/support/system_file.hpp"

namespace orvane::config {

using support::systemError;

support::Result<std::string> readFileBounded(const std::string& path, std::size_t limit) {
    auto fd = support::openForReading(path);
    if (!fd) return support::fail(systemError("open", path, fd.error()));
    return readOpenFile(*fd, path, limit);
}

std::expected<std::string, int> readWithin(int fd, std::size_t limit) {
    std::string data;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // A regular file's size is known beforehand, so one that is too large is refused before a
        // byte is read.
        if (static_cast<std::size_t>(st.st_size) > limit) return std::unexpected(0);
        data.reserve(static_cast<std::size_t>(st.st_size));
    }
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(errno);
        if (n == 0) return data;
        // data stays within limit, so the subtraction cannot wrap: with limit 10 and 8 bytes held,
        // 2 more are kept and 3 refused.
        if (static_cast<std::size_t>(n) > limit - data.size()) return std::unexpected(0);
        data.append(buf, static_cast<std::size_t>(n));
    }
}

support::Result<std::string> readOpenFile(const support::UniqueFd& fd, const std::string& path, std::size_t limit) {
    auto data = readWithin(fd.get(), limit);
    if (data) return std::move(*data);
    if (data.error() == 0) return support::fail(fmt::format("read {}: the file is larger than {} MiB", path, limit >> 20));
    return support::fail(systemError("read", path, data.error()));
}

}  // namespace orvane::config
