#include "internal/support/output.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace orvane::support {
namespace {

void writeAll(int fd, std::mutex& mu, std::string_view text) {
    std::lock_guard lock(mu);
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report a broken stream
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

std::mutex outMu, errMu;

}  // namespace

void writeStdout(std::string_view text) { writeAll(STDOUT_FILENO, outMu, text); }
void writeStderr(std::string_view text) { writeAll(STDERR_FILENO, errMu, text); }

}  // namespace orvane::support
