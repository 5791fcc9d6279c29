#pragma once
// The pooled libcurl handles that both HTTP clients drive.

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "internal/adapters/internal/http/connection.hpp"
#include "internal/support/error.hpp"

namespace orvane::http::curl {

// Connections of one HTTP client, kept for reuse across exchanges.
class Pool {
public:
    Pool() = default;
    // A kept connection, or a new one (loading libcurl on first use).
    // A broken trust setting fails an HTTPS url here, before anything is sent.
    support::Result<std::unique_ptr<Connection>> take(std::string_view url);
    // Keeps c for a later exchange.
    void put(std::unique_ptr<Connection> c);
    // Closes every kept connection.
    void closeIdle();

private:
    std::mutex mu_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace orvane::http::curl
