#include "internal/support/logger.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace orvane::support {
namespace {

const std::regex kStamp(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})");

// Runs f with standard error sent to a temporary file and returns what was written.
template <class F>
std::string captureStderr(F f) {
    char path[] = "/tmp/orvane-logger-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    const int saved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    f();
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(fd);
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    unlink(path);
    return ss.str();
}

TEST(LocalTimestamp, Shape) { EXPECT_TRUE(std::regex_match(localTimestamp(), kStamp)) << localTimestamp(); }

TEST(StdLogger, StampBlankAndOneLineFeed) {
    const struct {
        const char* line;
        const char* want;  // what follows the stamp
    } cases[] = {
        {"hello", " hello\n"},
        {"hello\n", " hello\n"},
        {"", " \n"},
        {"two\nlines", " two\nlines\n"},
        {"[ResourceManager] 100% done", " [ResourceManager] 100% done\n"},
    };
    for (const auto& c : cases) {
        StdLogger log;
        const std::string out = captureStderr([&] { log.Printf(c.line); });
        ASSERT_GE(out.size(), 19u) << c.line;
        EXPECT_TRUE(std::regex_match(out.substr(0, 19), kStamp)) << out;
        EXPECT_EQ(out.substr(19), c.want);
    }
}

TEST(StdLogger, ParallelLinesNeverMix) {
    constexpr int kThreads = 8, kLines = 200;
    StdLogger log;
    const std::string out = captureStderr([&] {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&log, t] {
                const std::string pad(100 + t * 37, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i) log.Printf("t" + std::to_string(t) + " " + std::to_string(i) + " " + pad);
            });
    });
    const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} t(\d) (\d+) ([a-z]+))");
    std::istringstream in(out);
    std::set<std::pair<int, int>> seen;
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l.substr(0, 80);
        const int t = std::stoi(m[1]);
        EXPECT_EQ(m[3].str(), std::string(100 + t * 37, static_cast<char>('a' + t)));
        seen.emplace(t, std::stoi(m[2]));
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace orvane::support
