/*
 * Runs the emulator as a child process and drives it over HTTP. The constructor builds the command
 * line, takes the base URL from the child's first output line and only then starts a thread that
 * keeps standard error drained. The control methods go through post or get, which open a new
 * client per call and throw on any answer but 200. The thread, log and stop share the process
 * under one mutex, and stop has to join the thread before it takes that mutex.
 */
#include "tests/support/emulator.hpp"

#include <httplib.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "internal/support/json_writer.hpp"
#include "tests/support/process.hpp"

namespace orvane::testing {

struct Emulator::Impl {
    Background process;
    std::mutex mu;  // guards process
    // The _any variant is needed for a wait that takes a stop token.
    std::condition_variable_any tick;
    // Keeps reading the emulator's standard error, so that its log lines never fill the pipe.
    std::jthread drainer;
    bool stopped = false;

    explicit Impl(const std::vector<std::string>& argv) : process(argv) {}

    // Kept out of the constructor so that the start-up code can read from the process without
    // locking, before a second thread exists.
    void startDraining() {
        drainer = std::jthread([this](std::stop_token st) {
            std::unique_lock lock(mu);
            while (!st.stop_requested()) {
                if (!stopped) process.drainStderr();
                // The wait releases the mutex, which gives log its turn. The predicate is always
                // false, so only the 20 ms or a stop request ends it, and a stop request does so
                // at once.
                tick.wait_for(lock, st, std::chrono::milliseconds(20), [] { return false; });
            }
        });
    }
};

Emulator::Emulator(EmulatorOptions options) : options_(std::move(options)) {
    // Port 0 lets the system pick a free port, so tests can run in parallel; the first line
    // reports which one it was.
    std::vector<std::string> argv = {binDir() + "/orvane-emulator", "--listen", "127.0.0.1:0"};
    if (options_.noAuth) argv.push_back("--no-auth");
    argv.insert(argv.end(), {"--username", options_.username, "--password", options_.password});
    if (!options_.tlsCert.empty()) argv.insert(argv.end(), {"--tls-cert", options_.tlsCert, "--tls-key", options_.tlsKey});
    argv.insert(argv.end(), options_.extraArgs.begin(), options_.extraArgs.end());
    impl_ = std::make_unique<Impl>(argv);
    baseURL_ = impl_->process.firstLine();
    const std::string_view prefix = options_.tlsCert.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:";
    // Also catches an emulator that came up with the wrong scheme.
    if (!baseURL_.starts_with(prefix)) {
        // A constructor that throws gets no destructor call, so the child is stopped here, after
        // its error text has been read for the message.
        std::string err = impl_->process.drainStderr();
        impl_->process.stop();
        throw std::runtime_error("orvane-emulator did not start: first line \"" + baseURL_ + "\", stderr: " + err);
    }
    impl_->startDraining();
}

Emulator::~Emulator() { stop(); }

std::map<std::string, std::optional<std::string>> Emulator::clientEnv() const {
    return {{"ORVANE_BASE_URL", baseURL_}, {"ORVANE_USERNAME", options_.username}, {"ORVANE_PASSWORD", options_.password}};
}

namespace {

// A client for the control calls, over TLS when the emulator speaks it.
httplib::Client controlClient(const std::string& baseURL, const EmulatorOptions& o) {
    httplib::Client c(baseURL);
    if (!o.tlsCA.empty()) c.set_ca_cert_path(o.tlsCA.c_str());
    // Without a CA to check against, a test certificate would be refused, so verification is on
    // only when tlsCA is set.
    c.enable_server_certificate_verification(!o.tlsCA.empty());
    // Short limits make a hung emulator fail the test instead of blocking it.
    c.set_connection_timeout(std::chrono::seconds(2));
    c.set_read_timeout(std::chrono::seconds(5));
    return c;
}

}  // namespace

std::string Emulator::post(const std::string& path, const std::string& body) {
    httplib::Client c = controlClient(baseURL_, options_);
    auto r = c.Post(path, body, "application/json");
    // No result means no answer arrived at all; a wrong status is reported separately, with the
    // body that explains it.
    if (!r) throw std::runtime_error("emulator control call " + path + " failed: " + httplib::to_string(r.error()));
    if (r->status != 200)
        throw std::runtime_error("emulator control call " + path + " answered " + std::to_string(r->status) + ": " +
                                 r->body);
    return r->body;
}

int Emulator::platformCall(const std::string& op, const std::string& body, const std::string& token) {
    httplib::Client c = controlClient(baseURL_, options_);
    // Replaces the 5 seconds of the control calls, since platform calls are subject to the
    // injected latency.
    c.set_read_timeout(std::chrono::seconds(30));
    auto r = c.Post("/api/v1/auth/ctrl/" + op, {{"Authorization", "Bearer " + token}}, body, "application/json");
    if (!r) throw std::runtime_error("platform call " + op + " failed: " + httplib::to_string(r.error()));
    // Unlike post, hands any status back, so a test can expect a refusal; only a missing answer
    // throws.
    return r->status;
}

void Emulator::injectFault(const std::string& faultJson) { post("/_control/faults", faultJson); }

void Emulator::failNext(const std::string& op, int status, int count) {
    support::JsonWriter w;
    // failNext("ShowApp", 503, 2) sends {"op":"ShowApp","status":503,"count":2}.
    w.beginObject().key("op").string(op).key("status").integer(status).key("count").integer(count).endObject();
    injectFault(w.take());
}

void Emulator::resetNext(const std::string& op, int count) {
    support::JsonWriter w;
    w.beginObject().key("op").string(op).key("reset").boolean(true).key("count").integer(count).endObject();
    injectFault(w.take());
}

void Emulator::messageNext(const std::string& op, const std::string& text, int count) {
    support::JsonWriter w;
    w.beginObject().key("op").string(op).key("message").string(text).key("count").integer(count).endObject();
    injectFault(w.take());
}

void Emulator::setLatency(const std::string& latency, const std::string& jitter) {
    support::JsonWriter w;
    w.beginObject().key("latency").string(latency).key("jitter").string(jitter).endObject();
    post("/_control/latency", w.take());
}

void Emulator::reset() { post("/_control/reset", "{}"); }

std::string Emulator::get(const std::string& path) {
    httplib::Client c = controlClient(baseURL_, options_);
    auto r = c.Get(path);
    // The order matters: r may be read only once it is known to hold an answer.
    if (!r || r->status != 200) throw std::runtime_error("emulator control call " + path + " failed");
    return r->body;
}

std::string Emulator::requests() { return get("/_control/requests"); }

std::string Emulator::records() { return get("/_control/records"); }

Emulator::InFlight Emulator::inFlight() {
    // {"current":N,"max":M}, written by the emulator in this member order.
    std::string body = get("/_control/inflight");
    InFlight f;
    // sscanf stops at the first literal that differs, so {"current":3,"max":7} fills both fields
    // and returns 2, while another member order returns less and throws.
    if (std::sscanf(body.c_str(), "{\"current\":%d,\"max\":%d}", &f.current, &f.max) != 2)
        throw std::runtime_error("unreadable in-flight answer: " + body);
    return f;
}

void Emulator::setReadyAfter(const std::string& duration) {
    support::JsonWriter w;
    w.beginObject().key("readyAfter").string(duration).endObject();
    post("/_control/readiness", w.take());
}

std::string Emulator::availability() { return get("/_control/availability"); }

Emulator::Connections Emulator::connections() {
    std::string body = get("/_control/connections");
    Connections c;
    if (std::sscanf(body.c_str(), "{\"opened\":%d,\"open\":%d}", &c.opened, &c.open) != 2)
        throw std::runtime_error("unreadable connections answer: " + body);
    return c;
}

std::string Emulator::log() {
    std::lock_guard lock(impl_->mu);
    return impl_->process.drainStderr();
}

int Emulator::stop() {
    if (!impl_) return -1;
    // Assigning an empty jthread requests a stop and joins. This has to come before the lock: the
    // thread needs the mutex to leave its wait, so joining while holding it would deadlock.
    impl_->drainer = {};  // joins
    std::lock_guard lock(impl_->mu);
    // Makes a second call harmless, as when a test stops the emulator itself and the destructor
    // follows.
    if (impl_->stopped) return -1;
    impl_->stopped = true;
    impl_->process.drainStderr();
    return impl_->process.stop();
}

}  // namespace orvane::testing
