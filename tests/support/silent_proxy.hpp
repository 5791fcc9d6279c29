#pragma once
// A loopback HTTP proxy that records the first request line it receives and answers nothing, so
// that a test can see where a program wants to go without anything leaving the machine.

#include <string>
#include <vector>

namespace orvane::testing {

class SilentProxy {
public:
    SilentProxy();
    ~SilentProxy();
    SilentProxy(const SilentProxy&) = delete;
    SilentProxy& operator=(const SilentProxy&) = delete;

    std::string url() const;
    // The first line of the next request, waiting at most about ten seconds; empty when none came.
    std::string firstLine();

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> clients_;  // kept open so that the program waits instead of failing over
};

}  // namespace orvane::testing
