#include "internal/adapters/internal/http/plain_client.hpp"

#include <fmt/format.h>

#include "internal/adapters/internal/http/connection.hpp"
#include "internal/adapters/internal/http/pool.hpp"
#include "internal/adapters/internal/http/redact.hpp"
#include "internal/adapters/internal/http/request_checks.hpp"

namespace orvane::http {

using support::fail;

PlainClient::PlainClient(std::chrono::milliseconds limit) : limit_(limit), pool_(std::make_unique<curl::Pool>()) {}

PlainClient::~PlainClient() = default;

Result<Response> PlainClient::Do(const Context& ctx, std::string_view method, std::string_view url,
                                 const std::vector<std::pair<std::string, std::string>>& headers,
                                 const std::string& body) const {
    const std::string shown = curl::redactURL(url);
    if (auto st = curl::checkRequest(method, url); !st)
        return fail(fmt::format("{} {}: {}", method, shown, st.error().text()));
    auto conn = pool_->take(url);
    if (!conn) return fail(conn.error());

    curl::ExchangeRequest req{method, url, &headers, &body, limit_, nullptr, nullptr, kMaxAnswerBytes};
    curl::Outcome o = (*conn)->exchange(ctx, req);
    if (o.error) {
        if (o.afterHeaders) return fail(support::Error(std::make_shared<BodyReadError>(o.error->text())));
        return fail(support::wrap(fmt::format("{} {}", method, shown), *o.error));
    }
    pool_->put(std::move(*conn));
    curl::padBody(o.body);
    return Response{o.status, std::move(o.body), o.cutBytes};
}

std::shared_ptr<PlainClient> NewPlainClient(std::chrono::milliseconds limit) {
    return std::make_shared<PlainClient>(limit);
}

}  // namespace orvane::http
