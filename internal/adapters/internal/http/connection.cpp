#include "internal/adapters/internal/http/connection.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "internal/adapters/internal/http/ca_trust.hpp"
#include "internal/adapters/internal/http/loopback.hpp"
#include "internal/adapters/internal/http/request_checks.hpp"
#include "internal/adapters/internal/http/same_name.hpp"

namespace orvane::http::curl {

using support::Error;
using support::fail;
using support::Result;

namespace {

// Drops libcurl's timing note (" after 12 ms") so that texts are stable.
std::string withoutTiming(std::string t) {
    for (auto p = t.find(" after "); p != std::string::npos; p = t.find(" after ", p + 1)) {
        auto q = p + 7;
        auto d = q;
        while (d < t.size() && std::isdigit(static_cast<unsigned char>(t[d]))) ++d;
        if (d > q && t.compare(d, 3, " ms") == 0) {
            t.erase(p, d + 3 - p);
            break;
        }
    }
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
    return t;
}

struct Transfer {
    const Api* api;
    CURL* easy;
    const support::Context* ctx;
    const std::vector<int>* drainStatuses;
    BodySink* sink;
    Outcome* out;
    bool started = false;
    bool draining = false;
    bool sinking = false;
    bool stopped = false;  // the sink wanted no more
    std::size_t keep = SIZE_MAX;  // bytes of the body kept at most
    bool cut = false;
    bool aborted = false;
    std::size_t dropped = 0;
};

size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (!t->started) {
        t->started = true;
        long code = 0;
        t->api->easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
        t->draining = t->drainStatuses != nullptr && std::ranges::find(*t->drainStatuses, code) != t->drainStatuses->end();
        if (code >= 300) t->keep = kErrorBodyLimit;
        t->sinking = t->sink != nullptr && !t->draining && code < 300;
        if (!t->draining) {
            curl_off_t length = -1;
            t->api->easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (t->sinking) {
                t->sink->begin(code, length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                                 : std::nullopt);
            } else if (length > 0 && length < (curl_off_t{1} << 32)) {
                t->out->body.reserve(std::min(static_cast<size_t>(length), t->keep) + kBodyPadding);
            }
        }
    }
    if (t->sinking) {
        if (t->sink->write(std::string_view(data, n))) return n;
        t->stopped = true;
        return 0;  // ends the transfer; its connection is closed
    }
    if (t->draining) {
        t->dropped += n;
        if (t->dropped > kDrainLimit) {
            t->cut = true;
            return 0;  // ends the transfer; its connection is closed
        }
        return n;
    }
    std::string& body = t->out->body;
    if (body.size() + n > t->keep) {
        const size_t room = t->keep - body.size();
        t->out->cutBytes += n - room;
        if (room == 0) return n;
        body.append(data, room);
        return n;
    }
    // Growth by half keeps the peak of a body of unknown length near 2.5 times its size.
    if (body.capacity() < body.size() + n + kBodyPadding)
        body.reserve(std::max(body.capacity() + body.capacity() / 2, body.size() + n + kBodyPadding));
    body.append(data, n);
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->ctx->done()) {
        t->aborted = true;
        return 1;
    }
    return 0;
}

Error abortedError(const support::Context& ctx) {
    auto e = ctx.err();
    return support::wrap("request aborted", e ? *e : support::Context::Canceled());
}

}  // namespace

Connection::Connection(const Api* api) : api_(api) {
    easy_ = api_->easy_init();
    multi_ = api_->multi_init();
    if (multi_ != nullptr) api_->multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 100L);
}

Connection::~Connection() {
    if (easy_ != nullptr) api_->easy_cleanup(easy_);
    if (multi_ != nullptr) api_->multi_cleanup(multi_);
}

Outcome Connection::exchange(const support::Context& ctx, const ExchangeRequest& req) {
    Outcome out;
    std::string method(req.method.empty() ? "GET" : req.method);

    // Header lines; libcurl's own defaults for these are switched off unless given.
    bool hasContentType = false, hasAccept = false;
    curl_slist* list = nullptr;
    auto append = [&](const std::string& line) {
        if (auto* next = api_->slist_append(list, line.c_str())) list = next;
    };
    if (req.headers != nullptr) {
        for (const auto& [name, value] : *req.headers) {
            if (auto st = checkHeader(name, value); !st) {
                out.error = st.error();
                break;
            }
            hasContentType |= sameName(name, "Content-Type");
            hasAccept |= sameName(name, "Accept");
            append(value.empty() ? name + ";" : name + ": " + value);
        }
    }
    if (out.error) {
        api_->slist_free_all(list);
        return out;
    }
    if (!hasContentType) append("Content-Type:");
    if (!hasAccept) append("Accept:");
    append("Expect:");

    if (ctx.done()) {
        api_->slist_free_all(list);
        out.error = abortedError(ctx);
        return out;
    }
    auto trust = trustFor(*api_, req.url);
    if (!trust) {
        api_->slist_free_all(list);
        out.error = trust.error();
        return out;
    }

    char errbuf[CURL_ERROR_SIZE];
    errbuf[0] = '\0';
    Transfer t{api_, easy_, &ctx, req.drainStatuses, req.sink, &out};
    const std::string url(req.url);

    api_->easy_reset(easy_);
    auto setLong = [&](CURLoption o, long v) { api_->easy_setopt(easy_, o, v); };
    auto setStr = [&](CURLoption o, const char* v) { api_->easy_setopt(easy_, o, v); };
    auto setPtr = [&](CURLoption o, void* v) { api_->easy_setopt(easy_, o, v); };

    setStr(CURLOPT_URL, url.c_str());
    setPtr(CURLOPT_ERRORBUFFER, errbuf);
    setLong(CURLOPT_NOSIGNAL, 1L);
    setStr(CURLOPT_PROTOCOLS_STR, "http,https");
    setStr(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed by the callers, each by its own rule (never by turning a POST
    // into a GET, never from HTTPS to HTTP).
    setLong(CURLOPT_FOLLOWLOCATION, 0L);
    setLong(CURLOPT_CONNECTTIMEOUT_MS, 30000L);
    setLong(CURLOPT_TCP_KEEPALIVE, 1L);
    setLong(CURLOPT_TCP_KEEPIDLE, 30L);
    setLong(CURLOPT_TCP_KEEPINTVL, 30L);
    setLong(CURLOPT_EXPECT_100_TIMEOUT_MS, 1000L);
    setLong(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    setLong(CURLOPT_MAXAGE_CONN, 90L);
    setLong(CURLOPT_MAXCONNECTS, 100L);
    setLong(CURLOPT_SSL_VERIFYPEER, 1L);
    setLong(CURLOPT_SSL_VERIFYHOST, 2L);
    if (*trust != nullptr) applyTrust(*api_, easy_, **trust);
    if (req.limit.count() > 0) setLong(CURLOPT_TIMEOUT_MS, static_cast<long>(req.limit.count()));
    if (isLoopbackHost(req.url)) setStr(CURLOPT_NOPROXY, "*");

    static const std::string empty;
    const std::string* body = req.body;
    if (body == nullptr && (method == "POST" || method == "PUT" || method == "PATCH")) body = &empty;
    if (method == "GET" && body == nullptr) {
        setLong(CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        setLong(CURLOPT_NOBODY, 1L);
    } else {
        if (method == "POST")
            setLong(CURLOPT_POST, 1L);
        else
            setStr(CURLOPT_CUSTOMREQUEST, method.c_str());
        if (body != nullptr) {
            api_->easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
            setStr(CURLOPT_POSTFIELDS, body->data());
        }
    }
    setPtr(CURLOPT_HTTPHEADER, list);
    api_->easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &onWrite);
    setPtr(CURLOPT_WRITEDATA, &t);
    api_->easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &onProgress);
    setPtr(CURLOPT_XFERINFODATA, &t);
    setLong(CURLOPT_NOPROGRESS, 0L);

    std::optional<Error> multiError;
    bool finished = false;
    CURLcode rc = CURLE_OK;
    if (CURLMcode mc = api_->multi_add_handle(multi_, easy_); mc != CURLM_OK) {
        multiError = Error::make(api_->multi_strerror(mc));
    } else {
        int running = 1;
        for (;;) {
            CURLMcode mc2 = api_->multi_perform(multi_, &running);
            if (mc2 != CURLM_OK) {
                multiError = Error::make(api_->multi_strerror(mc2));
                break;
            }
            if (running == 0) break;
            if (ctx.done()) {
                t.aborted = true;
                break;
            }
            // Short polls keep cancellation prompt even while nothing arrives.
            if (CURLMcode mc3 = api_->multi_poll(multi_, nullptr, 0, 50, nullptr); mc3 != CURLM_OK) {
                multiError = Error::make(api_->multi_strerror(mc3));
                break;
            }
        }
        int queued = 0;
        while (CURLMsg* m = api_->multi_info_read(multi_, &queued)) {
            if (m->msg == CURLMSG_DONE && m->easy_handle == easy_) {
                finished = true;
                rc = m->data.result;
            }
        }
        api_->multi_remove_handle(multi_, easy_);
    }

    api_->easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &out.status);
    if (char* location = nullptr; api_->easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        out.location = location;
    long osErrno = 0;
    api_->easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osErrno);
    std::string errText = errbuf[0] != '\0' ? std::string(errbuf) : std::string(api_->easy_strerror(rc));
    api_->easy_reset(easy_);
    api_->slist_free_all(list);

    if (t.draining) out.drained = true;
    if (finished && (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && (t.cut || t.stopped)))) return out;
    // A final answer had arrived (not an interim 1xx); redirects are not followed here.
    out.afterHeaders = out.status >= 200;
    if (t.aborted || rc == CURLE_ABORTED_BY_CALLBACK) {
        out.error = abortedError(ctx);
    } else if (multiError) {
        out.error = multiError;
    } else {
        errText = withoutTiming(std::move(errText));
        if (rc == CURLE_COULDNT_CONNECT && osErrno != 0) {
            const std::string_view generic = ": Couldn't connect to server";
            if (errText.ends_with(generic)) errText.resize(errText.size() - generic.size());
            errText += ": " + std::system_category().message(static_cast<int>(osErrno));
        }
        out.error = Error::make(std::move(errText));
    }
    return out;
}

}  // namespace orvane::http::curl
