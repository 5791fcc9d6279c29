#pragma once
// Scripted failures: each operation has a queue of faults, each for its next N calls.

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "internal/support/error.hpp"
#include "tools/emulator/json.hpp"

namespace orvane::emulator {

using Nanos = std::chrono::nanoseconds;

// "login", the six controller operations by their path names, or "*" for any controller operation.
bool isOperation(std::string_view op);

struct Fault {
    enum class Kind { Status, Reset, Message, Delay };
    std::string op;
    Kind kind = Kind::Status;
    int status = 0;    // Status: the answer's status
    std::string text;  // Status: the answer's body; Message: the message entry's text
    Nanos delay{};     // Delay: an extra wait before the call is served normally
    int count = 1;     // how many of the next calls it hits
};

// "5ms", "1.5s", "250us", "250µs", "100ns", "2m", "0".
support::Result<Nanos> parseDuration(std::string_view text);

// The flag form OP:KIND[:COUNT], KIND being a status (503), reset, delay=DURATION or
// message=TEXT; e.g. "ShowApp:503:2", "CreateApp:reset", "ShowAppInst:message=boom".
support::Result<Fault> parseFault(std::string_view text);

// The control form: {"op":"ShowApp","status":503,"count":2,"body":"..."}, {"op":..,"reset":true},
// {"op":..,"message":"..."} or {"op":..,"delay":"2s"}.
support::Result<Fault> faultFromJson(const Json& j);

class FaultBook {
public:
    void add(Fault f);
    // The fault that hits this call of op, if any (its queue first, then "*").
    std::optional<Fault> take(std::string_view op);
    void clear();

private:
    std::optional<Fault> takeFrom(const std::string& queue);
    std::mutex mu_;
    std::map<std::string, std::deque<Fault>, std::less<>> queues_;
};

}  // namespace orvane::emulator
