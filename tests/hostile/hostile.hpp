#pragma once
// A loopback server scripted per path, and running orvane with a clean environment, its
// output to a pipe, a terminal or a shell redirection.

#include <httplib.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "tests/support/orvane_run.hpp"
#include "tests/support/process.hpp"

namespace orvane::hostile {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

// A loopback server (httplib::Server or SSLServer) answering every GET and POST with the
// handler, and recording each request's path and body.
template <class Http>
class BasicServer {
public:
    template <class... HttpArgs>
    explicit BasicServer(Handler h, HttpArgs&&... httpArgs)
        : handler_(std::move(h)), svr_(std::forward<HttpArgs>(httpArgs)...) {
        auto route = [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mu_);
                paths_.push_back(req.path);
                bodies_.push_back(req.body);
            }
            handler_(req, res);
        };
        svr_.Post(".*", route);
        svr_.Get(".*", route);
        port_ = svr_.bind_to_any_port("127.0.0.1");
        thread_ = std::jthread([this] { svr_.listen_after_bind(); });
        for (int i = 0; i < 500 && !svr_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~BasicServer() { svr_.stop(); }
    BasicServer(const BasicServer&) = delete;
    BasicServer& operator=(const BasicServer&) = delete;
    std::string url(const std::string& path = "") const {
        return std::string(std::is_same_v<Http, httplib::Server> ? "http" : "https") + "://127.0.0.1:" +
               std::to_string(port_) + path;
    }
    std::vector<std::string> paths() {
        std::lock_guard lock(mu_);
        return paths_;
    }
    std::vector<std::string> bodies() {
        std::lock_guard lock(mu_);
        return bodies_;
    }

private:
    Handler handler_;
    Http svr_;
    int port_ = 0;
    std::jthread thread_;
    std::mutex mu_;
    std::vector<std::string> paths_, bodies_;
};

using Server = BasicServer<httplib::Server>;

using testing::Env;

inline std::string orvanePath() { return testing::binDir() + "/orvane"; }

inline testing::RunOptions clean(Env env) {
    testing::RunOptions opts = testing::cleanOptions("/nonexistent", std::move(env));
    if (const char* v = ::getenv("PATH")) opts.env.try_emplace("PATH", v);
    return opts;
}

inline testing::RunResult orvane(const std::vector<std::string>& words, Env env = {}) {
    return testing::run(testing::argvOf(words), clean(std::move(env)));
}

// orvane run through sh, for redirections: "$@" is orvane and its words.
inline testing::RunResult shell(const std::string& script, std::vector<std::string> words, Env env = {}) {
    std::vector<std::string> argv{"/bin/sh", "-c", script, "sh", orvanePath()};
    argv.insert(argv.end(), words.begin(), words.end());
    return testing::run(argv, clean(std::move(env)));
}

struct TerminalRun {
    std::string text;  // standard output and standard error, both on the terminal
    int status = -1;
};

// orvane with a terminal (in raw mode: no line-end translation) as its standard output
// and standard error.
inline TerminalRun onTerminal(std::vector<std::string> words, Env env = {}) {
    words.insert(words.begin(), orvanePath());
    testing::RunOptions opts = clean(std::move(env));
    std::vector<std::string> vars;
    for (auto& [k, v] : opts.env)
        if (v) vars.push_back(k + "=" + *v);
    std::vector<char*> argv, envp;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    termios raw{};
    ::cfmakeraw(&raw);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, &raw, nullptr);
    if (pid == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    TerminalRun out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the child has closed the terminal
        out.text.append(buf, static_cast<size_t>(n));
    }
    ::close(master);
    int st = 0;
    ::waitpid(pid, &st, 0);
    out.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

}  // namespace orvane::hostile
