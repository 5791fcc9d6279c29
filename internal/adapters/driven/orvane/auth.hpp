#pragma once
// Where a request's bearer token comes from.

#include <chrono>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

#include "internal/adapters/internal/http/transport.hpp"

namespace orvane::http {
class PlainClient;
}

namespace orvane::platform {

// A base URL with every trailing "/" removed, so that paths join with exactly one.
inline std::string withoutTrailingSlashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

using http::AuthProvider;
using support::Context;
using support::Status;

class NoAuthProvider final : public AuthProvider {
public:
    Status Attach(const Context& ctx, http::Request& req) override;
};

class StaticTokenProvider final : public AuthProvider {
public:
    explicit StaticTokenProvider(std::string token);
    Status Attach(const Context& ctx, http::Request& req) override;
    std::string Token;
};

// Logs in on first use and keeps the token for one hour on a steady clock.
class UsernamePasswordProvider final : public AuthProvider {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    UsernamePasswordProvider(std::string baseURL, std::string username, std::string password,
                             std::shared_ptr<http::PlainClient> httpClient);
    Status Attach(const Context& ctx, http::Request& req) override;

    // For tests: the clock that token validity is measured on.
    void setClock(Clock clock) { now_ = std::move(clock); }

    const std::string BaseURL;
    const std::string Username;

private:
    support::Result<std::string> getToken(const Context& ctx);
    support::Result<std::string> retrieveToken(const Context& ctx);

    const std::string password_;
    std::shared_ptr<http::PlainClient> httpClient_;
    Clock now_;
    std::shared_mutex mu_;
    std::string cachedToken_;
    std::chrono::steady_clock::time_point tokenExpiry_{};
};

// httpClient may be null: a plain client (no repeats, 30 s overall limit) is made for the login.
std::shared_ptr<UsernamePasswordProvider> NewUsernamePasswordProvider(
    std::string baseURL, std::string username, std::string password,
    std::shared_ptr<http::PlainClient> httpClient = nullptr);

}  // namespace orvane::platform
