#pragma once
// One exchange on a libcurl handle.

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/adapters/internal/http/body_sink.hpp"
#include "internal/adapters/internal/http/curl_api.hpp"
#include "internal/support/context.hpp"
#include "internal/support/error.hpp"

namespace orvane::http::curl {

// Spare bytes kept past the end of every received body, as a Response promises. The answer
// scanner reads nothing past a body's end, so no reader needs them any longer.
inline constexpr std::size_t kBodyPadding = 64;

// Makes sure body has kBodyPadding spare bytes, before it is handed on as a Response's.
inline void padBody(std::string& body) {
    if (body.capacity() < body.size() + kBodyPadding) body.reserve(body.size() + kBodyPadding);
}

using Headers = std::vector<std::pair<std::string, std::string>>;

struct ExchangeRequest {
    std::string_view method;
    std::string_view url;
    const Headers* headers = nullptr;
    const std::string* body = nullptr;  // null: no request body
    // Overall limit of the exchange (connection, sending, redirects, reading); 0: none.
    std::chrono::milliseconds limit{0};
    // Answers with one of these statuses keep no body: at most kDrainLimit bytes are read
    // and dropped, and a longer body ends the exchange (its connection is then closed).
    const std::vector<int>* drainStatuses = nullptr;
    // Receives the body of an answer with a status below 300 (not drained) instead of
    // Outcome::body; null: the body is kept whole.
    BodySink* sink = nullptr;
    // An answer with a status below 300 whose body goes past this many bytes fails the
    // exchange, after its headers; 0: no bound. A sink bounds its own.
    std::size_t maxBody = 0;
};

inline constexpr std::size_t kDrainLimit = 4096;

// The most that is kept of the body of an answer with a status of 300 or more: such a body
// is only shown, and a hostile server can send any amount. The rest is read and counted.
inline constexpr std::size_t kErrorBodyLimit = std::size_t{16} << 20;

struct Outcome {
    long status = 0;  // 0 when no status line arrived
    std::string body;
    // The transport error, when the exchange did not complete.
    std::optional<support::Error> error;
    // The status line and headers had arrived when the error happened (a body read failed).
    bool afterHeaders = false;
    // The answer's body was dropped (see drainStatuses).
    bool drained = false;
    // A 3xx answer's Location, resolved against the request's URL; empty when it had none.
    std::string location;
    // Bytes of the body past kErrorBodyLimit, read and dropped.
    std::uint64_t cutBytes = 0;
    // A connection kept from an earlier exchange was replaced by a new one: libcurl does so,
    // sending the request again by itself, when a kept connection dies before any answer, so the
    // request may have been carried out once already.
    bool maybeSentTwice = false;
};

// One easy handle driven by its own multi handle, which keeps its connections between
// exchanges. Used by one thread at a time.
class Connection {
public:
    explicit Connection(const Api* api);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return easy_ != nullptr && multi_ != nullptr; }
    // Runs one exchange. Cancellation of ctx aborts a transfer in flight.
    Outcome exchange(const support::Context& ctx, const ExchangeRequest& req);

private:
    const Api* api_;
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    bool used_ = false;  // an exchange ran: a connection may be kept
};

}  // namespace orvane::http::curl
