/*
 * Starts programs with fork and execve, their output caught in pipes, and collects what they write
 * and how they end. Both run() and Background go through spawn(), which puts the child in a
 * process group of its own so that killGroup() can also reach what the child starts. run() reads
 * both outputs until they close or the deadline passes, then reaps the child. Background keeps the
 * pipes and the pid between calls until stop() reaps the child and resets them.
 */
#include "tests/support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace orvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The inherited variables go in first and opts.env is laid over them, so a given value wins and
// std::nullopt removes an inherited one. Only the first '=' splits an entry: "A=b=c" is the name A
// with the value "b=c".
std::vector<std::string> buildEnv(const RunOptions& opts) {
    std::map<std::string, std::string> vars;
    if (!opts.clearEnv) {
        for (char** e = environ; *e; ++e) {
            std::string kv(*e);
            auto eq = kv.find('=');
            if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
    }
    for (auto& [k, v] : opts.env) {
        if (v) vars[k] = *v;
        else vars.erase(k);
    }
    std::vector<std::string> out;
    for (auto& [k, v] : vars) out.push_back(k + "=" + v);
    return out;
}

struct Child {
    pid_t pid;
    int in, out, err;
};

Child spawn(const std::vector<std::string>& argv, const RunOptions& opts, bool wantStdin) {
    int inPipe[2], outPipe[2], errPipe[2];
    // O_CLOEXEC keeps the raw pipe ends out of the executed program; the dup2 copies on 0, 1 and 2
    // lose the flag and stay open. Were the write end of its own input to leak in, the program
    // would never see end of file.
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    std::vector<std::string> env = buildEnv(opts);
    // Built before the fork, so that the child needs no allocation. The pointers refer into argv
    // and env, which must not change until execve.
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        setpgid(0, 0);
        if (wantStdin) dup2(inPipe[0], 0);
        else {
            int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, 0);
        }
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // The directory changes before execve, so a relative argv[0] is resolved against opts.cwd.
        // A failure here or in execve shows up as exit status 127.
        if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(127);
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    // The parent must drop the child's ends: while it held a write end of an output pipe, read
    // would never report end of file.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    return {pid, inPipe[1], outPipe[0], errPipe[0]};
}

void killGroup(pid_t pid, int sig) {
    // The group does not exist until the child has run setpgid, so an early signal falls back to
    // the pid alone.
    if (kill(-pid, sig) != 0) kill(pid, sig);
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const RunOptions& opts) {
    bool wantStdin = !opts.stdinText.empty() || !opts.closeStdin;
    Child c = spawn(argv, opts, wantStdin);
    // Without this, writing to a program that has already exited would kill the test process; now
    // write fails and the loop ends.
    signal(SIGPIPE, SIG_IGN);
    if (!opts.stdinText.empty()) {
        const char* p = opts.stdinText.data();
        size_t left = opts.stdinText.size();
        while (left > 0) {
            ssize_t n = write(c.in, p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
    close(c.in);
    std::thread watcher;
    if (opts.whileRunning) watcher = std::thread(opts.whileRunning, c.pid);
    RunResult r;
    auto deadline = Clock::now() + opts.timeout;
    int fds[2] = {c.out, c.err};
    std::string* bufs[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            r.timedOut = true;
            killGroup(c.pid, SIGKILL);
            break;
        }
        pollfd pfd[2];
        int n = 0;
        int idx[2];
        for (int i = 0; i < 2; ++i)
            if (fds[i] >= 0) {
                pfd[n] = {fds[i], POLLIN, 0};
                idx[n++] = i;
            }
        // A poll that runs out leaves revents at zero, so nothing is read and the next round finds
        // the deadline passed. Once one stream has closed, only the other is polled, with idx
        // mapping its slot back to the right buffer.
        int rc = poll(pfd, static_cast<nfds_t>(n), static_cast<int>(left));
        if (rc < 0 && errno == EINTR) continue;
        for (int k = 0; k < n; ++k) {
            if (!(pfd[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            ssize_t got = read(fds[idx[k]], buf, sizeof buf);
            if (got > 0) bufs[idx[k]]->append(buf, static_cast<size_t>(got));
            else {
                close(fds[idx[k]]);
                fds[idx[k]] = -1;
                --open;
            }
        }
    }
    for (int fd : fds)
        if (fd >= 0) close(fd);
    if (watcher.joinable()) watcher.join();  // before the wait: the pid stays valid while it may be signalled
    int st = 0;
    waitpid(c.pid, &st, 0);
    // A program that calls exit(3) gives 3; one ended by a signal, or any timed-out run, gives -1.
    r.status = (!r.timedOut && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
    return r;
}

Background::Background(const std::vector<std::string>& argv, const RunOptions& opts) {
    Child c = spawn(argv, opts, false);
    close(c.in);
    pid_ = c.pid;
    outFd_ = c.out;
    errFd_ = c.err;
    // Only standard error is made non-blocking: drainStderr() reads until nothing is left, while
    // firstLine() polls before each read.
    fcntl(errFd_, F_SETFL, O_NONBLOCK);
}

Background::~Background() { stop(); }

std::string Background::firstLine(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    // Text read past the line feed stays in outBuf_, so a later call returns the same first line
    // without reading. If the output ends before a line feed, the result is empty even when part
    // of a line arrived.
    while (outBuf_.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || outFd_ < 0) return {};
        pollfd p{outFd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[4096];
        ssize_t n = read(outFd_, buf, sizeof buf);
        if (n <= 0) return {};
        outBuf_.append(buf, static_cast<size_t>(n));
    }
    return outBuf_.substr(0, outBuf_.find('\n'));
}

std::string Background::drainStderr() {
    char buf[4096];
    ssize_t n;
    while (errFd_ >= 0 && (n = read(errFd_, buf, sizeof buf)) > 0) errBuf_.append(buf, static_cast<size_t>(n));
    // The whole text gathered since the start is returned, not just the new part.
    return errBuf_;
}

int Background::stop(std::chrono::milliseconds timeout) {
    if (pid_ < 0) return -1;
    killGroup(pid_, SIGTERM);
    int st = 0;
    int result = -1;
    auto deadline = Clock::now() + timeout;
    for (;;) {
        pid_t w = waitpid(pid_, &st, WNOHANG);
        if (w == pid_) {
            result = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            break;
        }
        if (Clock::now() >= deadline) {
            killGroup(pid_, SIGKILL);
            waitpid(pid_, &st, 0);
            break;
        }
        usleep(5000);
    }
    // Once reaped, the pid may be given to another process, so it is forgotten; a second stop(),
    // such as the destructor's, then returns -1 without signalling.
    pid_ = -1;
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
    outFd_ = errFd_ = -1;
    return result;
}

std::string binDir() {
    const char* d = std::getenv("ORVANE_BIN_DIR");
    return d ? d : ".";
}

}  // namespace orvane::testing
