#include "internal/support/output.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "internal/support/utf8.hpp"

namespace orvane::support {
namespace {

struct Stream {
    int fd;
    std::mutex mu;
    std::atomic<int> error{0};  // the first failure's errno
};

Stream outStream{STDOUT_FILENO, {}, {}}, errStream{STDERR_FILENO, {}, {}};

// The width of the character at text[i] when a terminal may get it as it is; 0 when it is
// to be escaped. The one rule for both the scan and the escaping.
std::size_t safeWidth(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c >= 0x20 && c < 0x7f) || c == '\n' || c == '\t') return 1;
    if (c < 0x80) return 0;
    std::size_t width = 1;
    const std::uint32_t r = decodeRune(text, i, width);
    return r >= 0xa0 && r != kInvalidRune ? width : 0;
}

bool needsEscape(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t w = safeWidth(text, i);
        if (w == 0) return true;
        i += w;
    }
    return false;
}

// The caller holds s.mu.
void writeBytes(Stream& s, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(s.fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            int none = 0;
            s.error.compare_exchange_strong(none, errno);
            return;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

// The caller holds s.mu; terminal tells whether s is one.
void writeLocked(Stream& s, std::string_view text, bool terminal) {
    std::string safe;
    if (terminal && needsEscape(text)) {
        safe = terminalSafe(text);
        text = safe;
    }
    writeBytes(s, text);
}

// The caller holds s.mu. The terminal is asked first: one call, where the scan reads every
// byte of a long list.
void writeLocked(Stream& s, std::string_view text) { writeLocked(s, text, ::isatty(s.fd) != 0); }

void writeAll(Stream& s, std::string_view text) {
    std::lock_guard lock(s.mu);
    writeLocked(s, text);
}

}  // namespace

void writeStdout(std::string_view text) { writeAll(outStream, text); }
void writeStdoutRaw(std::string_view text) {
    std::lock_guard lock(outStream.mu);
    writeBytes(outStream, text);
}
void writeStderr(std::string_view text) { writeAll(errStream, text); }

void writeStdoutPieces(const std::vector<std::string>& pieces) {
    std::lock_guard lock(outStream.mu);
    const bool terminal = ::isatty(outStream.fd) != 0;
    for (const auto& p : pieces) writeLocked(outStream, p, terminal);
}

std::string terminalSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t w = safeWidth(text, i); w != 0) {
            out.append(text.substr(i, w));
            i += w;
            continue;
        }
        std::size_t width = 1;
        const std::uint32_t r = decodeRune(text, i, width);
        if (r >= 0x80 && r < 0xa0) {
            out += fmt::format("\\u{:04x}", r);
        } else {
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
        }
        i += width;
    }
    return out;
}

int finishOutput(int status) {
    if (std::fflush(stdout) != 0) {
        int none = 0;
        outStream.error.compare_exchange_strong(none, errno);
    }
    const int out = outStream.error.load();
    if (out != 0 && out != EPIPE) {
        writeStderr(fmt::format("Error: failed to write to standard output: {}\n", std::strerror(out)));
        status = 1;
    }
    const int err = errStream.error.load();
    if (err != 0 && err != EPIPE) status = 1;
    return status;
}

void writeStderrAndEnd(std::string_view text, int status) {
    std::scoped_lock lock(outStream.mu, errStream.mu);
    writeLocked(errStream, text);
    // Not _exit: sanitizers intercept it and first wait for the other threads (a thread
    // sanitizer sleeps a second by default), which would go on working and writing meanwhile.
    syscall(SYS_exit_group, status);
    _exit(status);  // not reached
}

}  // namespace orvane::support
