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

support::Result<std::string> readOpenFile(const support::UniqueFd& fd, const std::string& path, std::size_t limit) {
    auto tooLarge = [&] {
        return support::fail(fmt::format("read {}: the file is larger than {} MiB", path, limit >> 20));
    };
    std::string data;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (static_cast<std::size_t>(st.st_size) > limit) return tooLarge();
        data.reserve(static_cast<std::size_t>(st.st_size));
    }
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return support::fail(systemError("read", path, errno));
        if (n == 0) return data;
        if (data.size() + static_cast<std::size_t>(n) > limit) return tooLarge();
        data.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace orvane::config
