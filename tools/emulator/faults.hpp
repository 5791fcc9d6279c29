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
    // State: the created instance reports `text` for ever. After*: the call is performed, then
    // its answer is lost (a status and an error body, a closed connection, or no answer at all).
    enum class Kind {
        Status,
        Reset,
        Message,
        Delay,
        State,
        AfterStatus,
        AfterReset,
        AfterHang
    };
    std::string op;
    Kind kind = Kind::Status;
    int status = 0;     // Status, AfterStatus: the answer's status
    std::string text;   // Status: the answer's body; Message: the message entry's text; State: the state
    Nanos delay{};      // Delay: an extra wait before the call is served normally
    int count = 1;      // how many of the next calls it hits
    int skip = 0;       // calls of op (that match) served normally before it hits: the (skip+1)th is the first hit
    std::string match;  // when set, only calls whose body holds this text count, for skip and hits alike
};

// "5ms", "1.5s", "250us", "250µs", "100ns", "2m", "0".
support::Result<Nanos> parseDuration(std::string_view text);

// The flag form OP[#N]:KIND[:COUNT], KIND being a status (503), reset, delay=DURATION,
// message=TEXT, state=STATE (CreateAppInst only) or after=STATUS|reset|hang; #N makes the Nth
// call of OP the first one hit; e.g. "ShowApp:503:2", "CreateApp:reset", "ShowAppInst:message=boom",
// "CreateAppInst#3:400", "CreateAppInst:state=CreateError", "CreateApp:after=502".
support::Result<Fault> parseFault(std::string_view text);

// The control form: {"op":"ShowApp","status":503,"count":2,"body":"..."}, {"op":..,"reset":true},
// {"op":..,"message":"..."}, {"op":..,"delay":"2s"}, {"op":"CreateAppInst","state":"CreateError"}
// or {"op":..,"after":502|"reset"|"hang"}; optional "skip":N (calls let through
// first) and "match":"TEXT" (only calls whose body holds TEXT count).
support::Result<Fault> faultFromJson(const Json& j);

class FaultBook {
public:
    void add(Fault f);
    // The fault that hits this call of op with this body, if any (its queue first, then "*").
    std::optional<Fault> take(std::string_view op, std::string_view body = {});
    void clear();

private:
    // nullopt with passed set: a waiting fault let this call through.
    std::optional<Fault> takeFrom(const std::string& queue, std::string_view body, bool& passed);
    std::mutex mu_;
    std::map<std::string, std::deque<Fault>, std::less<>> queues_;
};

}  // namespace orvane::emulator
