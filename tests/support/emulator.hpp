#pragma once
// The built orvane-emulator, started for a test and stopped when the object goes away,
// with its control calls (faults, latency, reset, the requests it received).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

struct EmulatorOptions {
    std::string username = "demo";
    std::string password = "demo-password";
    bool noAuth = false;
    std::vector<std::string> extraArgs;  // e.g. {"--latency", "5ms"} or {"--fault", "ShowApp:503:2"}
    // HTTPS with this PEM certificate and key; the control calls trust tlsCA (unchecked when empty).
    std::string tlsCert, tlsKey, tlsCA;
};

class Emulator {
public:
    // Starts binDir()/orvane-emulator on a free loopback port; throws when it does not come up.
    explicit Emulator(EmulatorOptions options = {});
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // "http://127.0.0.1:PORT", or "https://..." with TLS.
    const std::string& baseURL() const { return baseURL_; }
    const EmulatorOptions& options() const { return options_; }
    // ORVANE_BASE_URL, ORVANE_USERNAME and ORVANE_PASSWORD for running orvane against it.
    std::map<std::string, std::optional<std::string>> clientEnv() const;

    // A fault in the control form, e.g. {"op":"ShowApp","status":503,"count":2}, or an array of them.
    void injectFault(const std::string& faultJson);
    // The next `count` calls of op answer with this status.
    void failNext(const std::string& op, int status, int count = 1);
    // The next `count` calls of op end their connection unanswered.
    void resetNext(const std::string& op, int count = 1);
    // The next `count` answers of op carry a message entry with this text.
    void messageNext(const std::string& op, const std::string& text, int count = 1);
    // One controller call (e.g. "CreateApp") with this body and bearer token, to lay out records
    // before a test; returns the answer's status.
    int platformCall(const std::string& op, const std::string& body, const std::string& token);
    // Every platform call waits this long (e.g. "5ms"), plus up to jitter.
    void setLatency(const std::string& latency, const std::string& jitter = "");
    // Forgets records, faults and logged requests; restores the latency and readiness of the flags.
    void reset();
    // The platform calls received so far, as a JSON array of objects with method, path,
    // status (0: reset), authorization (whether the header was there), content_type,
    // accept, body (the login's password shown as REDACTED) and port (the client's: one
    // port, one connection).
    std::string requests();
    // Every record the emulator holds, as a JSON array of {"kind":"app"|"appinst","region":..,
    // "record":{...}}, apps first, each kind by region and key: what runs left behind.
    std::string records();
    // Platform calls being served now, and the most at once since the start or the last reset.
    struct InFlight {
        int current = 0;
        int max = 0;
    };
    InFlight inFlight();
    // Instances created from now on report Creating for this long (e.g. "2s"), then Ready.
    void setReadyAfter(const std::string& duration);
    // Per region, cloudlet and app, the Ready instances now and the fewest since one first was:
    // a JSON array of {"region":..,"cloudlet":{"organization":..,"name":..},"app":{"organization":..,
    // "name":..},"ready":K,"minReady":M}.
    std::string availability();
    // Connections accepted since the start or the last reset (this call's own included), and open now.
    struct Connections {
        int opened = 0;
        int open = 0;
    };
    Connections connections();
    // What the emulator logged on standard error so far.
    std::string log();
    // SIGTERM; returns the exit status (-1 when it had to be killed).
    int stop();

private:
    struct Impl;
    std::string post(const std::string& path, const std::string& body);
    std::string get(const std::string& path);
    EmulatorOptions options_;
    std::string baseURL_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::testing
