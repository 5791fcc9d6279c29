#pragma once
// A plain HTTP client for single requests (the login): one attempt, an overall time limit.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/adapters/internal/http/transport.hpp"

namespace orvane::http {

namespace curl {
class Pool;
}

// The failure of reading an answer's body after its status and headers had arrived.
class BodyReadError final : public support::ErrorNode {
public:
    explicit BodyReadError(std::string message) : message_(std::move(message)) {}
    std::string text() const override { return message_; }

private:
    std::string message_;
};

class PlainClient {
public:
    // A successful answer past this fails as a body read error: a login's answer is a token.
    static constexpr std::size_t kMaxAnswerBytes = std::size_t{1} << 20;

    explicit PlainClient(std::chrono::milliseconds limit);
    ~PlainClient();
    PlainClient(const PlainClient&) = delete;
    PlainClient& operator=(const PlainClient&) = delete;

    // Sends one request and reads the whole answer, within the overall limit (connection,
    // sending, redirects and reading included) and the context. Only the given headers are
    // set. Safe from several threads at once.
    Result<Response> Do(const Context& ctx, std::string_view method, std::string_view url,
                        const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body) const;

    std::chrono::milliseconds limit() const { return limit_; }

private:
    std::chrono::milliseconds limit_;
    std::unique_ptr<curl::Pool> pool_;
};

std::shared_ptr<PlainClient> NewPlainClient(std::chrono::milliseconds limit);

}  // namespace orvane::http
