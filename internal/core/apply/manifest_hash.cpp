// The manifest's digest, read in pieces: a manifest can be large and is not kept.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "internal/config/file_reader.hpp"
#include "internal/core/apply/digest.hpp"

namespace orvane::apply {
namespace {

using config::systemError;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

support::Result<std::string> calculateManifestHash(const std::string& path) {
    if (path.empty()) return std::string();
    // Not blocking: a named pipe in place of the manifest must not hang planning.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return support::fail(support::wrap("failed to open manifest file", systemError("open", path, errno)));
    Sha256 digest;
    std::array<char, 64 * 1024> buf;
    for (;;) {
        const ssize_t n = ::read(file.get(), buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return support::fail(support::wrap("failed to hash manifest file", systemError("read", path, errno)));
        }
        digest.update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    }
    return digest.hexDigest();
}

}  // namespace orvane::apply
