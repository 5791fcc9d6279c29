#pragma once
// One JSON call over HTTP: attached authentication, retries with back-off and jitter,
// and the reader of streamed answers. The HTTP stack is loaded on the first request.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/adapters/internal/http/body_sink.hpp"
#include "internal/support/context.hpp"
#include "internal/support/error.hpp"
#include "internal/support/json_writer.hpp"
#include "internal/support/logger.hpp"

namespace orvane::http {

using support::Context;
using support::Error;
using support::Result;
using support::Status;

struct RetryOptions {
    std::int64_t MaxRetries = 0;
    std::chrono::nanoseconds InitialDelay{0};
    std::chrono::nanoseconds MaxDelay{0};
    double Multiplier = 0;
    std::vector<int> RetryableHTTPStatusCodes;
};

// An outgoing request as an AuthProvider sees it.
class Request {
public:
    std::string Method;
    std::string URL;
    // Sets a header, replacing every value of the same name (names compare without case).
    void SetHeader(std::string_view name, std::string value);
    // The header's value, or nullptr.
    const std::string* Header(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& Headers() const { return headers_; }

private:
    std::vector<std::pair<std::string, std::string>> headers_;
};

class AuthProvider {
public:
    virtual ~AuthProvider() = default;
    virtual Status Attach(const Context& ctx, Request& req) = 0;
};

using support::Logger;

// A request body that can write itself in the JSON text form.
class JsonBody {
public:
    virtual ~JsonBody() = default;
    virtual void WriteJson(support::JsonWriter& w) const = 0;
};

// A received answer. The body has been read whole; its string keeps spare capacity past its
// end (curl::kBodyPadding). The body of an answer with a status of 300 or more is kept up
// to a bound (16 MiB); CutBytes counts what was dropped.
struct Response {
    long StatusCode = 0;
    std::string Body;
    std::uint64_t CutBytes = 0;
    // An earlier send of this call went unanswered, failed in transport or got a 5xx, and was
    // sent again (by the transport's repeats, or by libcurl on a kept connection that died): it
    // may have been carried out, so a "409 already exists" now may be this call's own doing.
    bool AfterUnknownSend = false;
};

// The body as text to show: the bytes kept, with remembered secrets hidden (redact), and a
// note of how many were cut.
std::string ShownBody(const Response& resp);

class Transport {
public:
    Transport(RetryOptions opts, std::shared_ptr<AuthProvider> auth, std::shared_ptr<Logger> logger);
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // body may be null (no request body). With a sink, the body of an answer with a status
    // below 300 goes to it while it arrives and the response's Body stays empty. Safe to
    // call from several threads at once.
    Result<Response> Call(const Context& ctx, std::string_view method, std::string_view url,
                          const JsonBody* body, BodySink* sink = nullptr) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

std::unique_ptr<Transport> NewTransport(RetryOptions opts, std::shared_ptr<AuthProvider> auth,
                                        std::shared_ptr<Logger> logger);

// Hands each JSON value of the stream to fn as raw text (white space around it excluded).
// An error from fn is returned unchanged; a decoding failure as "failed to decode JSON line: %w".
Status ParseJSONLines(const std::string& body, const std::function<Status(std::string_view raw)>& fn);
// The same from the byte offset from on: what lies before it is not read, and offsets in
// messages still count from the start of body.
Status ParseJSONLines(const std::string& body, std::size_t from,
                      const std::function<Status(std::string_view raw)>& fn);

}  // namespace orvane::http
