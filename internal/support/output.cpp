#include "internal/support/output.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace orvane::support {
namespace {

void writeLocked(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report a broken stream
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

void writeAll(int fd, std::mutex& mu, std::string_view text) {
    std::lock_guard lock(mu);
    writeLocked(fd, text);
}

std::mutex outMu, errMu;

}  // namespace

void writeStdout(std::string_view text) { writeAll(STDOUT_FILENO, outMu, text); }
void writeStderr(std::string_view text) { writeAll(STDERR_FILENO, errMu, text); }

void writeStderrAndEnd(std::string_view text, int status) {
    std::scoped_lock lock(outMu, errMu);
    writeLocked(STDERR_FILENO, text);
    // Not _exit: sanitizers intercept it and first wait for the other threads (a thread
    // sanitizer sleeps a second by default), which would go on working and writing meanwhile.
    syscall(SYS_exit_group, status);
    _exit(status);  // not reached
}

}  // namespace orvane::support
