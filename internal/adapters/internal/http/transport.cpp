/*
 * Carries out one HTTP call from JSON body to answer. Call builds and checks the request, lets the
 * auth provider add its headers and hands over to attempts, which repeats exchangeFollowing with
 * growing waits until an answer is final, the retries run out or the context ends the wait.
 * Concurrent calls share the connection pool, but one call keeps a single connection for its
 * attempts and gives it back only after a final answer. Diagnostics and log lines pass through
 * redact before they are written.
 */
#include "internal/adapters/internal/http/transport.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>

#include <fmt/format.h>

#include "internal/adapters/internal/http/connection.hpp"
#include "internal/adapters/internal/http/pool.hpp"
#include "internal/adapters/internal/http/redact.hpp"
#include "internal/adapters/internal/http/redirect.hpp"
#include "internal/adapters/internal/http/request_checks.hpp"
#include "internal/adapters/internal/http/retry.hpp"
#include "internal/adapters/internal/http/same_name.hpp"
#include "internal/support/duration.hpp"

namespace orvane::http {

using support::fail;
using support::wrap;

// The first match is overwritten where it stands, so the header keeps its place in the order;
// later duplicates are then erased.
void Request::SetHeader(std::string_view name, std::string value) {
    auto it = std::ranges::find_if(headers_, [&](const auto& h) { return sameName(h.first, name); });
    if (it == headers_.end()) {
        headers_.emplace_back(std::string(name), std::move(value));
        return;
    }
    it->second = std::move(value);
    // Erasing starts behind the updated entry, which would match the name as well.
    auto next = std::next(it);
    headers_.erase(std::remove_if(next, headers_.end(), [&](const auto& h) { return sameName(h.first, name); }),
                   headers_.end());
}

// The pointer leads into headers_, so a later SetHeader may leave it dangling.
const std::string* Request::Header(std::string_view name) const {
    auto it = std::ranges::find_if(headers_, [&](const auto& h) { return sameName(h.first, name); });
    return it == headers_.end() ? nullptr : &it->second;
}

namespace {

// base^n by squaring, exact wherever the power is (2^n; 1.5^n and 3^n while they fit 53 bits):
// std::pow would make libm a library that every start of the program loads.
double integerPower(double base, std::int64_t n) {
    // Negating in unsigned arithmetic gives the right magnitude even for the smallest int64, whose
    // signed negation would overflow.
    std::uint64_t left = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    double out = 1;
    // Each set bit of the exponent multiplies in the matching square. For 3^5, with 5 as binary
    // 101, out becomes 3, the square goes from 9 to 81, and out ends at 3 * 81 = 243.
    for (double square = base; left; left >>= 1) {
        if (left & 1) out *= square;
        square *= square;
    }
    return n < 0 ? 1 / out : out;
}

}  // namespace

std::chrono::nanoseconds backoffBase(const RetryOptions& opts, std::int64_t attempt) {
    // Truncation makes fractional multipliers grow in steps: with 1.5 the factors for attempts 0
    // to 3 are 1, 1, 2 and 3, so 100 ms gives 100, 100, 200 and 300 ms.
    const double power = std::trunc(integerPower(opts.Multiplier, attempt));
    // A zero delay times an infinite power is NaN, which would slip through both comparisons
    // below; it is therefore tested first and ends at MaxDelay.
    const long double product = static_cast<long double>(opts.InitialDelay.count()) * power;
    // Compared before multiplying in integers, so a huge factor ends at the cap instead of wrapping.
    if (std::isnan(product)) return opts.MaxDelay;
    if (product > static_cast<long double>(opts.MaxDelay.count())) return opts.MaxDelay;
    // Converting a double outside the int64 range is undefined, so the lower end is clamped before
    // the cast.
    if (product <= static_cast<long double>(std::numeric_limits<std::int64_t>::min()))
        return std::chrono::nanoseconds(std::numeric_limits<std::int64_t>::min());
    return std::chrono::nanoseconds(static_cast<std::int64_t>(product));
}

std::chrono::nanoseconds backoffWait(const RetryOptions& opts, std::int64_t attempt, double r) {
    const auto sleep = backoffBase(opts, attempt);
    // Jitter is added after the cap, so a wait can exceed MaxDelay by up to a tenth. A base of 1 s
    // with r = 0.5 gives 50 ms of jitter and a wait of 1.05 s.
    const auto jitter = static_cast<std::int64_t>(static_cast<double>(sleep.count()) * r * 0.1);
    // The sum is tried in floating point first because overflow in the integer addition would be
    // undefined.
    const long double sum = static_cast<long double>(sleep.count()) + static_cast<long double>(jitter);
    if (sum >= static_cast<long double>(std::numeric_limits<std::int64_t>::max()))
        return std::chrono::nanoseconds::max();
    if (sum <= static_cast<long double>(std::numeric_limits<std::int64_t>::min()))
        return std::chrono::nanoseconds::min();
    return sleep + std::chrono::nanoseconds(jitter);
}

double jitterFraction() {
    // Initialising a local static is thread-safe, but drawing a number changes the generator's
    // state, hence the lock.
    static std::mutex mu;
    static std::mt19937_64 gen{std::random_device{}()};
    std::lock_guard lock(mu);
    return std::uniform_real_distribution<double>(0.0, 1.0)(gen);
}

// Every diagnostic and log line goes through redact: a line may carry what a server echoed.
void diagnostic(std::string_view line) { support::writeLogLine(redact(line)); }
void logLine(Logger& logger, std::string_view line) { logger.Printf(redact(line)); }

struct Transport::Impl {
    RetryOptions opts;
    std::shared_ptr<AuthProvider> auth;
    std::shared_ptr<Logger> logger;
    // Mutable because Call is const yet takes connections out and puts them back.
    mutable curl::Pool pool;

    Result<Response> attempts(const Context& ctx, const std::string& method, const std::string& shown,
                              std::string_view url, const curl::Headers& headers, const std::string* body,
                              BodySink* sink) const;
    curl::Outcome exchangeFollowing(curl::Connection& conn, const Context& ctx, const std::string& method,
                                    std::string_view url, const curl::Headers& headers, const std::string* body,
                                    BodySink* sink) const;
};

// One attempt: the exchange and the redirects that it may follow, each sent with the same
// method, headers and body; the credentials go only to the origin they were given for.
curl::Outcome Transport::Impl::exchangeFollowing(curl::Connection& conn, const Context& ctx, const std::string& method,
                                                 std::string_view url, const curl::Headers& headers,
                                                 const std::string* body, BodySink* sink) const {
    // The request holds views and pointers, not copies, so url, headers and body must stay alive
    // through the last hop.
    curl::ExchangeRequest req{method, url, &headers, body, std::chrono::milliseconds(0), &opts.RetryableHTTPStatusCodes,
                              sink};
    curl::Outcome o = conn.exchange(ctx, req);
    // Declared outside the loop because req refers to both of them during the exchange and in the
    // next round.
    std::string current;
    curl::Headers elsewhere;
    // When the limit is reached, the last redirect is left in o and returned as the answer.
    for (int hops = 0; !o.error && hops < kMaxRedirects; ++hops) {
        auto next = redirectTarget(req.url, o.status, o.location);
        if (!next) break;
        // req.url may still view the old current, so the next target is computed into its own
        // string first and the view is renewed right after the move.
        current = std::move(*next);
        req.url = current;
        // Compared with the first URL, not with the previous hop: a chain from A to B and back to
        // A carries the credentials again on its last request.
        if (sameOrigin(url, current)) {
            req.headers = &headers;
        } else {
            elsewhere.clear();
            for (const auto& h : headers)
                if (!sameName(h.first, "Authorization")) elsewhere.push_back(h);
            req.headers = &elsewhere;
        }
        o = conn.exchange(ctx, req);
    }
    return o;
}

Result<Response> Transport::Impl::attempts(const Context& ctx, const std::string& method, const std::string& shown,
                                           std::string_view url, const curl::Headers& headers,
                                           const std::string* body, BodySink* sink) const {
    auto conn = pool.take(url);
    if (!conn) return fail(conn.error());
    // The logger merely switches these lines on; they are written by diagnostic and do not go to
    // the logger itself.
    if (logger) diagnostic(fmt::format("[DEBUG] {} {}", method, shown));

    // Feeds AfterUnknownSend: whether an earlier attempt may have been carried out by the server.
    bool unknownBefore = false;
    for (std::int64_t n = 0;; ++n) {
        curl::Outcome o = exchangeFollowing(**conn, ctx, method, url, headers, body, sink);
        const auto& codes = opts.RetryableHTTPStatusCodes;
        if (o.error && o.afterHeaders) {
            // The answer's status had arrived: the failure belongs to reading its body.
            if (std::ranges::find(codes, o.status) == codes.end()) {
                // The server has answered; the request is not sent again.
                return fail(wrap("error reading response body", *o.error));
            }
            if (logger) diagnostic(fmt::format("[ERR] error reading response body: {}", o.error->text()));
            // For a retryable status the broken body does not matter. Dropping the error lets the
            // code below decide, and report, by status.
            o.error.reset();
            o.body.clear();
        }
        bool repeat;
        if (o.error) {
            // A failure before the status arrived is repeated whatever its kind, within the limit
            // on retries.
            if (logger) diagnostic(fmt::format("[ERR] {} {} request failed: {}", method, shown, o.error->text()));
            repeat = true;
        } else {
            repeat = std::ranges::find(codes, o.status) != codes.end();
        }
        if (!repeat) {
            // Only a connection that brought a final answer goes back to the pool; the two exits
            // below drop theirs and close the idle ones too.
            pool.put(std::move(*conn));
            curl::padBody(o.body);
            return Response{o.status, std::move(o.body), o.cutBytes, unknownBefore || o.maybeSentTwice};
        }
        // Updated after the return above, so it describes earlier attempts and not the answer
        // being returned. If both are retryable, a 503 before a 409 sets it, while a 429 does not,
        // since the server then refused the request.
        unknownBefore = unknownBefore || o.error || o.status >= 500;

        // With MaxRetries 2, remaining is 2, 1 and 0 for n = 0, 1 and 2, so the call gives up
        // after three attempts. Zero or less means a single attempt.
        const std::int64_t remaining = opts.MaxRetries - n;
        if (remaining <= 0) {
            conn->reset();
            pool.closeIdle();
            if (o.error)
                return fail(support::wrapWithText(
                    fmt::format("{} {} giving up after {} attempt(s): {}", method, shown, n + 1, redact(o.error->text())),
                    *o.error));
            return fail(fmt::format("{} {} giving up after {} attempt(s)", method, shown, n + 1));
        }

        // n is 0 after the first attempt, so the first wait is InitialDelay, capped at MaxDelay,
        // plus jitter.
        const auto wait = backoffWait(opts, n, jitterFraction());
        if (logger) {
            // The status belongs to what was sent; a transport error had none.
            const std::string status = o.error ? std::string() : fmt::format(" (status: {})", o.status);
            diagnostic(fmt::format("[DEBUG] {} {}{}: retrying in {} ({} left)", method, shown, status,
                                   support::formatDuration(wait), remaining));
        }
        // A wait cut short ends the call with the context's own error, or with Canceled if it has
        // none.
        if (!ctx.sleepFor(wait)) {
            conn->reset();
            pool.closeIdle();
            auto e = ctx.err();
            return fail(e ? *e : Context::Canceled());
        }
    }
}

Transport::Transport(RetryOptions opts, std::shared_ptr<AuthProvider> auth, std::shared_ptr<Logger> logger)
    : impl_(std::make_unique<Impl>()) {
    impl_->opts = std::move(opts);
    impl_->auth = std::move(auth);
    impl_->logger = std::move(logger);
}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
Transport::~Transport() = default;

Result<Response> Transport::Call(const Context& ctx, std::string_view method, std::string_view url,
                                 const JsonBody* body, BodySink* sink) const {
    // Written once and kept here until attempts returns, so that retries and redirects send the
    // same bytes.
    std::string payload;
    if (body != nullptr) {
        support::JsonWriter w;
        body->WriteJson(w);
        payload = w.take();
    }

    const std::string m(method.empty() ? std::string_view("GET") : method);
    // Comes before Attach, so a malformed request fails without the provider being asked for
    // credentials.
    if (auto st = curl::checkRequest(m, url); !st) return fail(wrap("failed to create request", st.error()));
    Request req;
    req.Method = m;
    req.URL = std::string(url);
    // Set before Attach, which lets a provider replace these defaults through SetHeader.
    req.SetHeader("Content-Type", "application/json");
    req.SetHeader("Accept", "application/json");

    if (impl_->auth) {
        if (auto st = impl_->auth->Attach(ctx, req); !st) return fail(wrap("failed to attach auth", st.error()));
    }

    const std::string shown = curl::redactURL(url);
    if (impl_->logger) {
        logLine(*impl_->logger, fmt::format("HTTP {} {}", method, shown));
        logLine(*impl_->logger, fmt::format("BODY {}", payload));
    }

    // Of req, just the headers are passed on; method and URL are the ones given to Call, whatever
    // Attach did to them.
    auto r = impl_->attempts(ctx, m, shown, url, req.Headers(), body != nullptr ? &payload : nullptr, sink);
    // An HTTP status such as 409 is no failure here and reaches the caller in the Response. A
    // status in the retryable list becomes an error once the retries are used up.
    if (!r) return fail(wrap("HTTP request failed", r.error()));
    if (impl_->logger) logLine(*impl_->logger, fmt::format("HTTP {} {} -> {}", method, shown, r->StatusCode));
    return r;
}

std::string ShownBody(const Response& resp) {
    // Redacted before the note is added, so the count of cut bytes stands outside the server's
    // text.
    std::string shown = redact(resp.Body);
    if (resp.CutBytes != 0) shown += fmt::format("... [{} more bytes cut]", resp.CutBytes);
    return shown;
}

std::unique_ptr<Transport> NewTransport(RetryOptions opts, std::shared_ptr<AuthProvider> auth,
                                        std::shared_ptr<Logger> logger) {
    return std::make_unique<Transport>(std::move(opts), std::move(auth), std::move(logger));
}

}  // namespace orvane::http
