/*
 * Puts a bearer token on outgoing requests, or leaves them alone, depending on the provider. The
 * static provider uses a given token; the password provider logs in, checks and decodes the JSON
 * answer, and caches the token under a shared mutex until it expires. Attach asks getToken, which
 * calls retrieveToken when the cache cannot serve, and retrieveToken passes the answer to
 * decodeToken. Passwords and tokens are registered as secrets before they are used, so that shown
 * text can hide them.
 */
#include "internal/adapters/driven/orvane/auth.hpp"

#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "internal/adapters/internal/http/plain_client.hpp"
#include "internal/adapters/internal/http/redact.hpp"
#include "internal/adapters/internal/http/same_name.hpp"
#include "internal/support/json_scanner.hpp"
#include "internal/support/json_writer.hpp"
#include "internal/support/utf8.hpp"

namespace orvane::platform {

using support::fail;
using support::Result;

namespace {

// Fixed on this side: decodeToken takes no lifetime from the login answer.
constexpr auto kTokenValidity = std::chrono::hours(1);
constexpr auto kLoginLimit = std::chrono::seconds(30);

// An empty token leaves the request as it came, including an Authorization header that is already
// there.
void setBearer(http::Request& req, const std::string& token) {
    if (!token.empty()) req.SetHeader("Authorization", "Bearer " + token);
}

using Kind = http::JsonScanner::Kind;

const char* typeName(Kind k) {
    switch (k) {
        case Kind::Array: return "array";
        case Kind::Object: return "object";
        case Kind::String: return "string";
        case Kind::True:
        case Kind::False: return "boolean";
        case Kind::Null: return "null";
        case Kind::Number: return "number";
    }
    // Reached just for a value outside the enumerators; without it the function could run off its
    // end.
    return "number";
}

// The login answer's token: the member named exactly "token", else one whose name matches
// without regard to case; null or absent gives an empty token. The whole answer is checked
// before any of it is taken, since the token goes into a header.
Result<std::string> decodeToken(const std::string& body) {
    if (!support::validUtf8(body)) return fail("The input is not valid UTF-8");
    const char* begin = body.data();
    http::JsonScanner s(begin, begin + body.size(), begin);
    // Scans a copy to the end to check the syntax, so that s stays at the start for the second
    // pass.
    http::JsonScanner whole = s;
    if (!whole.value()) return fail(whole.message());
    whole.skipSpace();
    // Two objects in a row, or text after the object, fail here although the first value is well
    // formed.
    if (!whole.atEnd()) return fail("trailing content after the value");
    Kind k = Kind::Null;
    s.kind(k);
    if (k == Kind::Null) return std::string();
    if (k != Kind::Object) return fail(fmt::format("expected a JSON object, found {}", typeName(k)));
    std::string scratch;
    // Scanner positions at the candidate values, not decoded values, so a candidate that loses is
    // never type-checked: {"token":"exact","Token":5} gives "exact".
    std::optional<http::JsonScanner> exact, folded;
    bool empty = false;
    // Results of the scanning calls are ignored in this pass because the first pass has already
    // accepted the whole text.
    s.beginObject(empty);
    for (bool more = !empty; more;) {
        std::string_view name;
        bool bad = false;
        s.key(&name, scratch, bad);
        if (bad) return fail("Problem while parsing a string");
        // The scanner stands at the member's value here. A repeated name overwrites the earlier
        // position, so the last one of the same kind wins.
        if (name == "token") exact = s;
        else if (http::sameName(name, "token")) folded = s;
        // Steps over the value whole, so a "token" inside a nested object is never considered.
        s.value();
        s.nextMember(more);
    }
    auto chosen = exact ? exact : folded;
    if (!chosen || !chosen->kind(k) || k == Kind::Null) return std::string();
    if (k != Kind::String) return fail(fmt::format("member token: expected a string, found {}", typeName(k)));
    std::string_view token;
    bool bad = false;
    chosen->string(&token, scratch, bad);
    if (bad) return fail("Problem while parsing a string");
    // Returns an owned copy, because the view may point into scratch, which ends with this
    // function.
    return std::string(token);
}

}  // namespace

Status NoAuthProvider::Attach(const Context&, http::Request&) { return {}; }

// A server may echo what it was sent; whatever the tool prints hides the token.
StaticTokenProvider::StaticTokenProvider(std::string token) : Token(std::move(token)) { http::rememberSecret(Token); }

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
      now_([] { return std::chrono::steady_clock::now(); }) {
    // Reads the member, since the parameter of the same value has been moved from.
    http::rememberSecret(password_);
}

// May block on a login. If that fails, the request is left unchanged.
Status UsernamePasswordProvider::Attach(const Context& ctx, http::Request& req) {
    auto token = getToken(ctx);
    if (!token) return fail(support::wrap("failed to get token", token.error()));
    setBearer(req, *token);
    return {};
}

Result<std::string> UsernamePasswordProvider::getToken(const Context& ctx) {
    {
        // Callers with a valid cached token share this lock. The block ends it before the
        // exclusive lock is taken; asking for that while still holding this one would deadlock.
        std::shared_lock lock(mu_);
        if (!cachedToken_.empty() && now_() < tokenExpiry_) return cachedToken_;
    }
    // Held during the login, so callers arriving meanwhile wait for its result instead of logging
    // in too.
    std::unique_lock lock(mu_);
    // Another caller may have logged in while this one waited for the lock.
    if (!cachedToken_.empty() && now_() < tokenExpiry_) return cachedToken_;
    auto token = retrieveToken(ctx);
    if (!token) return fail(token.error());
    http::rememberSecret(*token);
    // An empty token is stored as well, but the checks above reject it, so the next call logs in
    // again.
    cachedToken_ = *token;
    // The hour starts when the login has returned, and the token is no longer served at exactly
    // that time plus one hour.
    tokenExpiry_ = now_() + kTokenValidity;
    return cachedToken_;
}

Result<std::string> UsernamePasswordProvider::retrieveToken(const Context& ctx) {
    support::JsonWriter w;
    // The writer escapes both values, so quotes or backslashes in a password cannot break the
    // body.
    w.beginObject().key("password").string(password_).key("username").string(Username).endObject();
    const std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/json"}};
    auto answer = httpClient_->Do(ctx, "POST", BaseURL + "/api/v1/login", headers, w.str());
    if (!answer) {
        // Rebuilt as plain text, so a caller searching the error for a BodyReadError does not find
        // the login's and take it for its own request's.
        if (auto* read = answer.error().find<http::BodyReadError>())
            return fail(fmt::format("error reading response body: {}", read->text()));
        return fail(answer.error());
    }
    // Nothing but 200 will do: a 201 carrying a token, or a redirect, is a failed login.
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
