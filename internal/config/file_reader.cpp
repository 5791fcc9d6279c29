#include "internal/config/file_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace orvane::config {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

support::Error systemError(std::string_view op, std::string_view path, int errnum) {
    std::string reason = std::strerror(errnum);
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
    return support::Error::make(fmt::format("{} {}: {}", op, path, reason));
}

int statFile(const std::string& path, struct stat& st) {
    if (path.find('\0') != std::string::npos) return EINVAL;
    return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
}

support::Result<std::string> readFileBounded(const std::string& path, std::size_t limit) {
    if (path.find('\0') != std::string::npos) return support::fail(systemError("open", path, EINVAL));
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return support::fail(systemError("open", path, errno));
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
