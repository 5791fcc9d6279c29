#include "internal/adapters/driving/cli/held_text.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "internal/support/output.hpp"

namespace orvane::cli {
namespace {

std::string tempDir() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// A file that no other process can open and that goes when closed, even on a crash.
int openUnlinked(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT)) return fd;
    std::string path = dir + "/orvane-list-XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(path.c_str());
    return fd;
}

support::Error fileError(std::string_view op, int errnum) {
    return support::Error::make("cannot " + std::string(op) + " the temporary file of the list: " +
                                std::strerror(errnum));
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Where a line longer than the buffer is cut: before the character that the buffer's end
// may split.
std::size_t lastCharStart(const std::string& buf) {
    std::size_t at = buf.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(buf[at]) & 0xc0) == 0x80) --at;
    return at > 0 ? at : buf.size();
}

// Held text grows the heap by tens of MiB while the decoding threads write into it. Grown
// 128 KiB at a time (the allocator's default), every step takes the address-space lock
// that those threads' page faults wait for, and blocks of a few hundred KiB get a mapping
// each, whose unmapping stops every thread. So: large steps, and no mappings below 4 MiB.
// Pages of a step that are never written take no memory.
void growHeapInLargeSteps() {
    static const bool once = [] {
        ::mallopt(M_TOP_PAD, 32 << 20);
        ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
        return true;
    }();
    (void)once;
}

}  // namespace

HeldText::HeldText(std::size_t memoryBound) : bound_(memoryBound) { growHeapInLargeSteps(); }

HeldText::~HeldText() {
    if (fd_ >= 0) ::close(fd_);
}

void HeldText::add(std::string piece) {
    if (error_ || piece.empty()) return;
    if (fd_ < 0 && held_ + piece.size() <= bound_) {
        held_ += piece.size();
        pieces_.push_back(std::move(piece));
        return;
    }
    spill(piece);
}

void HeldText::spill(const std::string& piece) {
    if (fd_ < 0) {
        fd_ = openUnlinked(tempDir());
        if (fd_ < 0) {
            error_ = fileError("create", errno);
            return;
        }
    }
    if (!writeAll(fd_, piece)) error_ = fileError("write", errno ? errno : ENOSPC);
}

support::Status HeldText::writeOut() {
    if (error_) return support::fail(*error_);
    support::writeStdoutPieces(pieces_);
    std::vector<std::string>().swap(pieces_);
    if (fd_ < 0) return {};
    // Copied out in whole lines, so that a terminal's escaping never sees half a character.
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::string buf(kChunk, '\0');
    std::size_t kept = 0;
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd_, buf.data() + kept, buf.size() - kept, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return support::fail(fileError("read", errno));
        at += n;
        const std::size_t have = kept + static_cast<std::size_t>(n);
        if (n == 0) {
            if (have) support::writeStdout(std::string_view(buf.data(), have));
            return {};
        }
        const std::size_t cut = std::string_view(buf.data(), have).rfind('\n');
        std::size_t upTo = cut == std::string_view::npos ? (have == buf.size() ? lastCharStart(buf) : 0) : cut + 1;
        if (upTo) support::writeStdout(std::string_view(buf.data(), upTo));
        kept = have - upTo;
        std::memmove(buf.data(), buf.data() + upTo, kept);
    }
}

}  // namespace orvane::cli
