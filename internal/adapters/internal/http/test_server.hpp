/*
 * Lets tests script an HTTP server and look at what it received. Server listens on its own thread,
 * records a request under a lock and then calls the test's handler with the request's index, which
 * is how a script tells the first call from later ones. Tests read the records as copies through
 * seen(). The remaining helpers collect log lines and split, match or strip the text of
 * diagnostics.
 */
#pragma once
// Test helpers: a scripted loopback HTTP server, a recording logger, a capture of standard
// error and a port on which nothing listens.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/support/capture_test_util.hpp"
#include "internal/support/logger.hpp"
#include "tests/support/free_port.hpp"

namespace orvane::testing {

using namespace std::chrono_literals;

struct Seen {
    std::string method, path, body;
    httplib::Headers headers;
    int remotePort = 0;
    size_t count(const std::string& name) const { return headers.count(name); }
    std::string value(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string("<none>") : it->second;
    }
};

// A loopback server whose answers a test scripts; it records every request it gets.
class Server {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&, int index)>;

    explicit Server(Handler h) : handler_(std::move(h)) {
        auto route = [this](const httplib::Request& req, httplib::Response& res) {
            int index;
            {
                // Index and record are made under one lock, so index i belongs to seen_[i] even
                // when requests arrive at the same time.
                std::lock_guard lock(mu_);
                index = static_cast<int>(seen_.size());
                seen_.push_back(Seen{req.method, req.path, req.body, req.headers, req.remote_port});
            }
            // Called after the lock is released: a handler that blocks in hold() then stops
            // neither seen() nor the recording of other requests. Handlers may therefore run at
            // the same time and must guard what they share.
            handler_(req, res, index);
        };
        // The pattern matches whatever path is asked for, and the four methods share one index
        // sequence.
        svr_.Post(".*", route);
        svr_.Get(".*", route);
        svr_.Put(".*", route);
        svr_.Delete(".*", route);
        // Binding happens before the thread starts, so the port is known and url() works as soon
        // as the constructor returns.
        port_ = svr_.bind_to_any_port("127.0.0.1");
        thread_ = std::jthread([this] { svr_.listen_after_bind(); });
        // Waits for the listener to run, with at most 500 sleeps of 1 ms so that a failed start
        // cannot hang the test.
        for (int i = 0; i < 500 && !svr_.is_running(); ++i) std::this_thread::sleep_for(1ms);
    }
    ~Server() {
        // Frees handlers still blocked in hold(), which would otherwise delay the shutdown by up
        // to their five seconds. stop() then ends the listening loop, so that the thread can be
        // joined.
        release();
        svr_.stop();
    }

    std::string url(const std::string& path = "/x") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int port() const { return port_; }
    std::vector<Seen> seen() {
        std::lock_guard lock(mu_);
        return seen_;
    }

    // Blocks a handler until release() or a bound of a few seconds.
    void hold() {
        std::unique_lock lock(holdMu_);
        // The flag is not set back, so a hold() that comes after release() returns at once.
        holdCv_.wait_for(lock, 5s, [this] { return released_; });
    }
    void release() {
        {
            std::lock_guard lock(holdMu_);
            released_ = true;
        }
        holdCv_.notify_all();
    }

private:
    Handler handler_;
    httplib::Server svr_;
    int port_ = 0;
    std::jthread thread_;
    std::mutex mu_;
    std::vector<Seen> seen_;
    std::mutex holdMu_;
    std::condition_variable holdCv_;
    bool released_ = false;
};

// Answers the given statuses in turn, the last one from then on.
inline Server::Handler statuses(std::vector<int> codes, std::string body = "ok") {
    return [codes = std::move(codes), body](const httplib::Request&, httplib::Response& res, int i) {
        // With codes {503, 200}, index 0 gets 503, index 1 gets 200, and index 5 is limited to 1
        // and gets 200 too. The list must not be empty, since size() - 1 would wrap.
        res.status = codes[std::min<size_t>(static_cast<size_t>(i), codes.size() - 1)];
        res.set_content(body, "text/plain");
    };
}

// Keeps log lines in the order of the calls; the lock allows calls from several threads, and
// lines() returns a copy.
class Recorder final : public support::Logger {
public:
    void Printf(std::string_view line) override {
        std::lock_guard lock(mu_);
        lines_.emplace_back(line);
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mu_);
        return lines_;
    }

private:
    std::mutex mu_;
    std::vector<std::string> lines_;
};

inline std::vector<std::string> splitLines(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    // Empty lines in the middle are kept, but a final newline adds none: "a\n\nb\n" gives "a", ""
    // and "b".
    for (size_t p; (p = s.find('\n', start)) != std::string::npos; start = p + 1) out.push_back(s.substr(start, p - start));
    if (start < s.size()) out.push_back(s.substr(start));
    return out;
}

// Whether text matches pattern, where '*' stands for any run of characters.
inline bool globMatch(std::string_view pattern, std::string_view text) {
    // star is the position of the latest '*' and mark the place in text where its run currently
    // ends. Going back to the latest star is enough; earlier ones need no second try.
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the star takes one more character and matching resumes behind it. For
            // "a*c" and "abcc" the run grows from "" to "b" and then to "bc", after which the last
            // c matches.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// Strips and checks the "2006/01/02 15:04:05 " prefix of each diagnostic line.
inline std::vector<std::string> undated(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& line : splitLines(text)) {
        static constexpr std::string_view shape = "dddd/dd/dd dd:dd:dd ";
        // The length is tested first, so the loop does not read past a short line. A line of the
        // wrong shape fails the test but is still returned whole, which keeps the number of lines
        // right.
        bool ok = line.size() >= shape.size();
        for (size_t i = 0; ok && i < shape.size(); ++i)
            ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == shape[i];
        EXPECT_TRUE(ok) << line;
        out.push_back(ok ? line.substr(shape.size()) : line);
    }
    return out;
}

inline int closedPort() { return freeLoopbackPort(); }

}  // namespace orvane::testing
