#pragma once
// Runs a function with standard output and standard error sent to files, for tests.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace orvane::cmdline::testing {

struct Captured {
    std::string out;
    std::string err;
    int status = 0;
};

inline std::string drain(std::FILE* f) {
    std::string s;
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

inline Captured capture(const std::function<int()>& fn) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int savedOut = ::dup(1), savedErr = ::dup(2);
    ::dup2(::fileno(out), 1);
    ::dup2(::fileno(err), 2);
    Captured c;
    c.status = fn();
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
    c.out = drain(out);
    c.err = drain(err);
    return c;
}

}  // namespace orvane::cmdline::testing
