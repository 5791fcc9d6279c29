// ShowApps end to end over loopback: a server process streams 100,000 app records
// (about 40 MB); the client receives, decodes and converts them. Reports throughput and
// the client process's peak resident memory against the body size.
//
// The server runs in a child process so that its copy of the body does not count
// towards the client's memory.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "internal/adapters/driven/orvane/client.hpp"

namespace {

constexpr int recordCount = 100000;

std::string makeBody(int count = recordCount) {
    std::string body;
    body.reserve(static_cast<std::size_t>(count) * 420);
    for (int i = 0; i < count; ++i) {
        fmt::format_to(
            std::back_inserter(body),
            R"({{"data":{{"key":{{"organization":"acme-{}","name":"storefront-service-{}","version":"1.{}.0"}},)"
            R"("deployment":"kubernetes","image_path":"registry.example.net/acme/storefront:{}",)"
            R"("defaultFlavor":{{"name":"EU.small.2cpu"}},"serverless_config":{{}},"deployment_generator":"kubernetes-basic",)"
            R"("required_outbound_connections":[{{"port_range_max":443,"port_range_min":443,"protocol":"tcp","remote_cidr":"0.0.0.0/0"}}],)"
            R"("created_at":"2024-05-0{}T10:00:00Z"}}}})"
            "\n",
            i % 97, i, i % 13, i, i % 9 + 1);
    }
    return body;
}

void serve(httplib::Server& svr, const std::string& body) {
    // Served from the prepared body itself: copying 40 MB into every answer would cap
    // what the benchmark can show.
    svr.Post("/api/v1/auth/ctrl/ShowApp", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(body.size(), "application/json",
                                 [&body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     return sink.write(body.data() + offset, std::min<std::size_t>(length, 1 << 20));
                                 });
    });
}

// Starts the server process; returns its pid and writes the port and body size.
pid_t startServer(int& port, std::size_t& bodySize) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string body = makeBody();
        httplib::Server svr;
        serve(svr, body);
        int p = svr.bind_to_any_port("127.0.0.1");
        std::size_t n = body.size();
        if (write(fds[1], &p, sizeof p) != sizeof p || write(fds[1], &n, sizeof n) != sizeof n) _exit(1);
        close(fds[1]);
        svr.listen_after_bind();
        _exit(0);
    }
    close(fds[1]);
    if (read(fds[0], &port, sizeof port) != sizeof port || read(fds[0], &bodySize, sizeof bodySize) != sizeof bodySize)
        std::abort();
    close(fds[0]);
    return pid;
}

long statusKiB(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    }
    return 0;
}

int serverPort = 0;
std::size_t serverBodySize = 0;

void BM_ShowApps(benchmark::State& state) {
    auto client = orvane::platform::NewClient("http://127.0.0.1:" + std::to_string(serverPort));
    const auto ctx = orvane::support::Context::Background();
    const long baseline = statusKiB("VmRSS");
    for (auto _ : state) {
        auto apps = client->ShowApps(ctx, "EU", {"acme", "", ""});
        if (!apps || apps->size() != static_cast<std::size_t>(recordCount)) {
            state.SkipWithError(apps ? "wrong record count" : apps.error().text().c_str());
            break;
        }
        benchmark::DoNotOptimize(apps->back().Key.Name.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(serverBodySize));
    const double bodyMiB = static_cast<double>(serverBodySize) / (1024.0 * 1024.0);
    const double peakMiB = static_cast<double>(statusKiB("VmHWM")) / 1024.0;
    state.counters["body_MiB"] = bodyMiB;
    state.counters["peak_RSS_MiB"] = peakMiB;
    state.counters["baseline_RSS_MiB"] = static_cast<double>(baseline) / 1024.0;
    state.counters["peak_per_body"] = peakMiB / bodyMiB;
}
BENCHMARK(BM_ShowApps)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // --serve [records]: only the server, in the foreground, for whole-process runs
    // (bench/showapps/run); it prints its URL and the body's size.
    if (argc > 1 && std::string_view(argv[1]) == "--serve") {
        const std::string body = makeBody(argc > 2 ? std::atoi(argv[2]) : recordCount);
        httplib::Server svr;
        serve(svr, body);
        const int p = svr.bind_to_any_port("127.0.0.1");
        std::printf("http://127.0.0.1:%d %zu\n", p, body.size());
        std::fflush(stdout);
        svr.listen_after_bind();
        return 0;
    }
    pid_t server = startServer(serverPort, serverBodySize);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return 0;
}
