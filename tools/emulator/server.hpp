#pragma once
// The emulated platform behind an HTTP server: the login, the six controller paths and the
// control endpoints for tests.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "internal/support/error.hpp"
#include "tools/emulator/options.hpp"

namespace orvane::emulator {

// The clock of readiness and availability; tests pass their own to step through time.
using NowFn = std::function<std::chrono::steady_clock::time_point()>;

class Server {
public:
    explicit Server(Options options, NowFn now = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds options.host:options.port (0: any free port); returns the bound port.
    support::Result<int> bind();
    // "http://HOST:PORT" once bound.
    std::string baseURL() const;
    // Serves until stop(); false when serving failed.
    bool run();
    // From any thread; also ends the waits of calls in progress.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::emulator
