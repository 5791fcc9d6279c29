// What orvane's start costs before main: the libraries the loader maps. Every start pays for
// each, so a build that carries the C++ library in itself loads the C library alone; the HTTP
// stack comes later, and only for a command that makes a request.

#include <gtest/gtest.h>

#include <sstream>

#include "tests/cli/golden.hpp"

namespace orvane::clitest {
namespace {

TEST(Startup, LoadsOnlyTheCLibrary) {
    if (!ORVANE_STATIC_CXX) GTEST_SKIP() << "the sanitizer builds load their runtimes and the shared C++ library";
    TempDir home;
    // The loader lists what it maps and stops before main.
    auto r = runOrvane({"--help"}, home.path, {{"LD_TRACE_LOADED_OBJECTS", "1"}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> libraries;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("=>") == std::string::npos) continue;  // the vDSO and the loader itself
        std::istringstream words(line);
        std::string name;
        words >> name;
        libraries.push_back(name);
    }
    EXPECT_EQ(libraries, std::vector<std::string>{"libc.so.6"}) << r.out;
}

}  // namespace
}  // namespace orvane::clitest
