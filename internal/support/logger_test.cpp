/*
 * Checks the log lines as they reach standard error, by running the logging code inside
 * captureStderr and taking the captured text apart. Since the time differs on each run, isStamp
 * tests just the shape of the first 19 characters and the rest is compared exactly. The later
 * tests add threads and holds to show which lines go where.
 */
#include "internal/support/logger.hpp"

#include "internal/support/capture_test_util.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace orvane::support {
namespace {

using orvane::testing::captureStderr;

// "2006/01/02 15:04:05"
bool isStamp(std::string_view s) {
    // A d stands for any digit and other characters for themselves; values such as month 99 would
    // pass.
    constexpr std::string_view shape = "dddd/dd/dd dd:dd:dd";
    if (s.size() != shape.size()) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != shape[i]) return false;
    return true;
}

TEST(LocalTimestamp, Shape) { EXPECT_TRUE(isStamp(localTimestamp())) << localTimestamp(); }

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
        // Stops here when the output is too short, because substr(19) throws on a string of fewer
        // than 19 characters.
        ASSERT_GE(out.size(), 19u) << c.line;
        EXPECT_TRUE(isStamp(out.substr(0, 19))) << out;
        EXPECT_EQ(out.substr(19), c.want);
    }
}

TEST(StdLogger, ParallelLinesNeverMix) {
    constexpr int kThreads = 8, kLines = 200;
    StdLogger log;
    const std::string out = captureStderr([&] {
        // The jthreads join when this vector goes out of scope, so the lines are all written
        // before the capture ends.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&log, t] {
                // Length and letter depend on the thread, from 100 times a to 359 times h, so a
                // piece of another thread's line would show in the pad.
                const std::string pad(100 + t * 37, static_cast<char>('a' + t));
                for (int i = 0; i < kLines; ++i) log.Printf("t" + std::to_string(t) + " " + std::to_string(i) + " " + pad);
            });
    });
    std::istringstream in(out);
    std::set<std::pair<int, int>> seen;
    for (std::string l; std::getline(in, l);) {
        // <stamp> t<thread> <index> <pad>
        ASSERT_GT(l.size(), 22u);
        ASSERT_TRUE(isStamp(l.substr(0, 19))) << l.substr(0, 80);
        // Skips the 19 characters of the stamp and the blank behind it.
        std::istringstream fields(l.substr(20));
        char tag = 0;
        int t = -1, i = -1;
        std::string pad, rest;
        fields >> tag >> t >> i >> pad;
        ASSERT_EQ(tag, 't') << l.substr(0, 80);
        ASSERT_TRUE(t >= 0 && t < kThreads) << l.substr(0, 80);
        // A fifth field would mean that two lines ran together.
        EXPECT_FALSE(fields >> rest) << l.substr(0, 80);
        EXPECT_EQ(pad, std::string(100 + t * 37, static_cast<char>('a' + t)));
        seen.emplace(t, i);
    }
    // Expects 8 * 200 = 1600 different pairs; a lost line would leave the set smaller.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

// A hold keeps only its own thread's lines, stamped as written, and an inner hold keeps its
// lines from the outer one; once gone, lines are written again.
TEST(LineHold, KeepsItsThreadsLinesUntilItEnds) {
    StdLogger log;
    std::string outer, inner;
    const std::string out = captureStderr([&] {
        {
            LineHold hold;
            log.Printf("one");
            {
                LineHold nested;
                writeLogLine("two\n");
                // Taken before the block ends, as the lines go away with their hold.
                inner = nested.take();
            }
            // The hold pointer is per thread, so this line goes straight to standard error
            // although two lines around it are held. The join fixes its place before "after".
            std::jthread([&log] { log.Printf("elsewhere"); }).join();
            writeLogLine("three");
            outer = hold.take();
        }
        log.Printf("after");
    });
    // Checks and cuts off each stamp but leaves the blank behind it, hence the leading blanks in
    // the wanted texts.
    auto strip = [](const std::string& text) {
        std::string plain;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) {
            EXPECT_TRUE(isStamp(l.substr(0, 19))) << l;
            plain += l.substr(19) + "\n";
        }
        return plain;
    };
    EXPECT_EQ(strip(outer), " one\n three\n");
    EXPECT_EQ(strip(inner), " two\n");
    EXPECT_EQ(strip(out), " elsewhere\n after\n");
}

}  // namespace
}  // namespace orvane::support
