// The manifest's digest, read in pieces: a manifest can be large and is not kept.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "internal/core/apply/digest.hpp"
#include "internal/support/system_file.hpp"

namespace orvane::apply {
support::Result<std::string> calculateManifestHash(const std::string& path) {
    if (path.empty()) return std::string();
    // Not blocking: a named pipe in place of the manifest must not hang planning.
    auto file = support::openForReading(path, O_NONBLOCK);
    if (!file) {
        const support::Error reason = support::systemError("open", path, file.error());
        return support::fail(support::wrap("failed to open manifest file", reason));
    }
    Sha256 digest;
    std::array<char, 64 * 1024> buf;
    for (;;) {
        const ssize_t n = ::read(file->get(), buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return support::fail(support::wrap("failed to hash manifest file", support::systemError("read", path, errno)));
        }
        digest.update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    }
    return digest.hexDigest();
}

}  // namespace orvane::apply
