#include "internal/adapters/internal/http/pool.hpp"

#include <utility>

#include "internal/adapters/internal/http/ca_trust.hpp"
#include "internal/adapters/internal/http/curl_api.hpp"

namespace orvane::http::curl {

using support::fail;
using support::Result;

Result<std::unique_ptr<Connection>> Pool::take(std::string_view url) {
    auto api = load();
    if (!api) return fail(api.error());
    // A broken SSL_CERT_FILE or SSL_CERT_DIR fails an HTTPS request before anything is sent,
    // and is not repeated.
    if (auto trust = trustFor(**api, url); !trust) return fail(trust.error());
    {
        std::lock_guard lock(mu_);
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return c;
        }
    }
    auto c = std::make_unique<Connection>(*api);
    if (!c->ok()) return fail("failed to create an HTTP handle");
    return c;
}

void Pool::put(std::unique_ptr<Connection> c) {
    std::lock_guard lock(mu_);
    idle_.push_back(std::move(c));
}

void Pool::closeIdle() {
    std::vector<std::unique_ptr<Connection>> old;
    {
        std::lock_guard lock(mu_);
        old.swap(idle_);
    }
}

}  // namespace orvane::http::curl
