#include "internal/adapters/driven/orvane/auth.hpp"

#include <simdjson.h>

#include <cctype>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "internal/adapters/internal/http/plain_client.hpp"
#include "internal/adapters/internal/http/same_name.hpp"
#include "internal/support/json_writer.hpp"

namespace orvane::platform {

using support::fail;
using support::Result;

namespace {

constexpr auto kTokenValidity = std::chrono::hours(1);
constexpr auto kLoginLimit = std::chrono::seconds(30);

void setBearer(http::Request& req, const std::string& token) {
    if (!token.empty()) req.SetHeader("Authorization", "Bearer " + token);
}

const char* typeName(simdjson::dom::element_type t) {
    using T = simdjson::dom::element_type;
    switch (t) {
        case T::ARRAY: return "array";
        case T::OBJECT: return "object";
        case T::STRING: return "string";
        case T::BOOL: return "boolean";
        case T::NULL_VALUE: return "null";
        default: return "number";
    }
}

// The login answer's token: the member named exactly "token", else one whose name matches
// without regard to case; null or absent gives an empty token. Errors are the decoder's text.
Result<std::string> decodeToken(const std::string& body) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (auto err = parser.parse(body).get(root); err != simdjson::SUCCESS) return fail(simdjson::error_message(err));
    if (root.is_null()) return std::string();
    simdjson::dom::object obj;
    if (root.get_object().get(obj) != simdjson::SUCCESS)
        return fail(fmt::format("expected a JSON object, found {}", typeName(root.type())));
    std::optional<simdjson::dom::element> exact, folded;
    for (simdjson::dom::key_value_pair member : obj) {
        if (member.key == "token")
            exact = member.value;
        else if (http::sameName(member.key, "token"))
            folded = member.value;
    }
    auto chosen = exact ? exact : folded;
    if (!chosen || chosen->is_null()) return std::string();
    std::string_view token;
    if (chosen->get_string().get(token) != simdjson::SUCCESS)
        return fail(fmt::format("member token: expected a string, found {}", typeName(chosen->type())));
    return std::string(token);
}

}  // namespace

Status NoAuthProvider::Attach(const Context&, http::Request&) { return {}; }

Status StaticTokenProvider::Attach(const Context&, http::Request& req) {
    setBearer(req, Token);
    return {};
}

UsernamePasswordProvider::UsernamePasswordProvider(std::string baseURL, std::string username, std::string password,
                                                   std::shared_ptr<http::PlainClient> httpClient)
    : BaseURL(withoutTrailingSlashes(std::move(baseURL))),
      Username(std::move(username)),
      password_(std::move(password)),
      httpClient_(httpClient ? std::move(httpClient) : http::NewPlainClient(kLoginLimit)),
      now_([] { return std::chrono::steady_clock::now(); }) {}

Status UsernamePasswordProvider::Attach(const Context& ctx, http::Request& req) {
    auto token = getToken(ctx);
    if (!token) return fail(support::wrap("failed to get token", token.error()));
    setBearer(req, *token);
    return {};
}

Result<std::string> UsernamePasswordProvider::getToken(const Context& ctx) {
    {
        std::shared_lock lock(mu_);
        if (!cachedToken_.empty() && now_() < tokenExpiry_) return cachedToken_;
    }
    std::unique_lock lock(mu_);
    // Another caller may have logged in while this one waited for the lock.
    if (!cachedToken_.empty() && now_() < tokenExpiry_) return cachedToken_;
    auto token = retrieveToken(ctx);
    if (!token) return fail(token.error());
    cachedToken_ = *token;
    tokenExpiry_ = now_() + kTokenValidity;
    return cachedToken_;
}

Result<std::string> UsernamePasswordProvider::retrieveToken(const Context& ctx) {
    support::JsonWriter w;
    w.beginObject().key("password").string(password_).key("username").string(Username).endObject();
    const std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/json"}};
    auto answer = httpClient_->Do(ctx, "POST", BaseURL + "/api/v1/login", headers, w.str());
    if (!answer) {
        if (auto* read = answer.error().find<http::BodyReadError>())
            return fail(fmt::format("error reading response body: {}", read->text()));
        return fail(answer.error());
    }
    if (answer->StatusCode != 200)
        return fail(fmt::format("login failed with status {}: {}", answer->StatusCode, http::ShownBody(*answer)));
    auto token = decodeToken(answer->Body);
    if (!token) return fail(fmt::format("error parsing JSON (status {}): {}", answer->StatusCode, token.error().text()));
    return token;
}

std::shared_ptr<UsernamePasswordProvider> NewUsernamePasswordProvider(std::string baseURL, std::string username,
                                                                      std::string password,
                                                                      std::shared_ptr<http::PlainClient> httpClient) {
    return std::make_shared<UsernamePasswordProvider>(std::move(baseURL), std::move(username), std::move(password),
                                                      std::move(httpClient));
}

}  // namespace orvane::platform
