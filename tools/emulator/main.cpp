// orvane-emulator: serves the emulated platform until SIGINT or SIGTERM.

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "internal/support/output.hpp"
#include "tools/emulator/options.hpp"
#include "tools/emulator/server.hpp"

// Runs the server on a second thread while the main thread waits in sigwait, so stopping is
// ordinary code and not a signal handler. The address is printed only after bind, when a port
// given as 0 has become a real one. Exit codes are 2 for a bad command line, 1 when binding or
// serving fails, and 0 otherwise.
int main(int argc, char** argv) {
    using namespace orvane;
    std::vector<std::string> args(argv + 1, argv + argc);
    auto cmd = emulator::parseArgs(args, [](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
    });
    if (!cmd) {
        if (!cmd.error().shown)
            support::writeStderr(
                fmt::format("orvane-emulator: {}\nRun 'orvane-emulator --help' for usage.\n", cmd.error().text()));
        return 2;
    }
    if (cmd->help) return 0;  // shown by the parser

    // The signals are taken by sigwait below; every thread started from here inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    emulator::Server server(std::move(cmd->options));
    if (auto port = server.bind(); !port) {
        support::writeStderr(fmt::format("orvane-emulator: {}\n", port.error().text()));
        return 1;
    }
    support::writeStdout(server.baseURL() + "\n");

    bool served = true;
    std::thread serving([&] {
        served = server.run();
        // SIGTERM is blocked here and in main, so it stays pending even when run fails before main
        // reaches sigwait.
        if (!served) kill(getpid(), SIGTERM);  // wakes the sigwait below
    });
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.stop();
    serving.join();
    // Read after join, so the serving thread's write is finished.
    if (!served) {
        support::writeStderr("orvane-emulator: serving failed\n");
        return 1;
    }
    return 0;
}
