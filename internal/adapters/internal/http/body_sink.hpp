#pragma once
// Where the body of a successful answer goes while it arrives, instead of into one string.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane::http {

class BodySink {
public:
    virtual ~BodySink() = default;
    // Once, before the first bytes: the answer's status and its Content-Length when known.
    virtual void begin(long status, std::optional<std::uint64_t> length) = 0;
    // The next bytes of the body; false stops the transfer (the sink has what it needs).
    virtual bool write(std::string_view bytes) = 0;
};

}  // namespace orvane::http
