#pragma once
// For tests: what the process writes to standard output or standard error meanwhile.

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace orvane::testing {

// Sends one file descriptor (1 or 2) to a temporary file while it lives.
class StreamCapture {
public:
    explicit StreamCapture(int fd) : fd_(fd) {
        std::fflush(fd == 1 ? stdout : stderr);
        file_ = std::tmpfile();
        saved_ = ::dup(fd);
        ::dup2(::fileno(file_), fd);
    }
    ~StreamCapture() { finish(); }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // Restores the descriptor and returns what was written; later calls return the same.
    std::string finish() {
        if (saved_ < 0) return text_;
        std::fflush(fd_ == 1 ? stdout : stderr);
        ::dup2(saved_, fd_);
        ::close(saved_);
        saved_ = -1;
        std::rewind(file_);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text_.append(buf, n);
        std::fclose(file_);
        return text_;
    }

private:
    int fd_;
    std::FILE* file_ = nullptr;
    int saved_ = -1;
    std::string text_;
};

class StderrCapture final : public StreamCapture {
public:
    StderrCapture() : StreamCapture(2) {}
};

struct Captured {
    std::string out;
    std::string err;
    int status = 0;
};

// Runs fn with both streams captured.
inline Captured capture(const std::function<int()>& fn) {
    StreamCapture out(1), err(2);
    Captured c;
    c.status = fn();
    c.out = out.finish();
    c.err = err.finish();
    return c;
}

inline std::string captureStderr(const std::function<void()>& fn) {
    StderrCapture err;
    fn();
    return err.finish();
}

}  // namespace orvane::testing
