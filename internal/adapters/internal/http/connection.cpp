#include "internal/adapters/internal/http/connection.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "internal/adapters/internal/http/ca_trust.hpp"
#include "internal/adapters/internal/http/loopback.hpp"
#include "internal/adapters/internal/http/request_checks.hpp"
#include "internal/adapters/internal/http/same_name.hpp"

namespace orvane::http::curl {

using support::Error;
using support::fail;
using support::Result;

namespace {

constexpr long kReceiveBuffer = 256L << 10;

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
    // Our own callback ended the transfer: a drained body past its limit, or a sink that
    // wanted no more.
    bool endedByUs = false;
    std::size_t keep = SIZE_MAX;  // bytes of the body kept at most
    std::size_t maxBody = 0;      // see ExchangeRequest
    bool tooLong = false;
    long code = 0;  // the answer's status, once its body begins
    bool aborted = false;
    std::size_t dropped = 0;
};

// On the first bytes of the answer's body: where it goes, chosen by the status.
void startBody(Transfer& t) {
    t.started = true;
    long code = 0;
    t.api->easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    t.code = code;
    if (code >= 300) t.keep = kErrorBodyLimit;
    t.draining = t.drainStatuses != nullptr && std::ranges::find(*t.drainStatuses, code) != t.drainStatuses->end();
    t.sinking = t.sink != nullptr && !t.draining && code < 300;
    if (t.draining) return;
    curl_off_t length = -1;
    t.api->easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (t.sinking) {
        t.sink->begin(code, length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                        : std::nullopt);
    } else if (length > 0 && length < (curl_off_t{1} << 32)) {
        t.out->body.reserve(std::min(static_cast<size_t>(length), t.keep) + kBodyPadding);
    }
}

// Appends what fits under t.keep to the outcome's body and counts the rest.
size_t keepBody(Transfer& t, const char* data, size_t n) {
    std::string& body = t.out->body;
    if (t.maxBody != 0 && t.code < 300 && body.size() + n > t.maxBody) {
        t.tooLong = t.endedByUs = true;
        return 0;  // ends the transfer; its connection is closed
    }
    if (body.size() + n > t.keep) {
        const size_t room = t.keep - body.size();
        t.out->cutBytes += n - room;
        body.append(data, room);
        return n;
    }
    // Growth by half keeps the peak of a body of unknown length near 2.5 times its size.
    if (body.capacity() < body.size() + n + kBodyPadding)
        body.reserve(std::max(body.capacity() + body.capacity() / 2, body.size() + n + kBodyPadding));
    body.append(data, n);
    return n;
}

size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (!t->started) startBody(*t);
    if (t->sinking) {
        if (t->sink->write(std::string_view(data, n))) return n;
        t->endedByUs = true;
        return 0;  // ends the transfer; its connection is closed
    }
    if (t->draining) {
        t->dropped += n;
        if (t->dropped > kDrainLimit) {
            t->endedByUs = true;
            return 0;  // ends the transfer; its connection is closed
        }
        return n;
    }
    return keepBody(*t, data, n);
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

// The request's header lines, kept until the exchange ends.
class HeaderList {
public:
    explicit HeaderList(const Api& api) : api_(api) {}
    ~HeaderList() { api_.slist_free_all(list_); }
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;

    void append(const std::string& line) {
        if (auto* next = api_.slist_append(list_, line.c_str())) list_ = next;
    }
    curl_slist* get() const { return list_; }

private:
    const Api& api_;
    curl_slist* list_ = nullptr;
};

// Header lines; libcurl's own defaults for these are switched off unless given.
support::Status fillHeaders(HeaderList& list, const Headers* headers) {
    bool hasContentType = false, hasAccept = false;
    if (headers != nullptr) {
        for (const auto& [name, value] : *headers) {
            if (auto st = checkHeader(name, value); !st) return st;
            hasContentType |= sameName(name, "Content-Type");
            hasAccept |= sameName(name, "Accept");
            list.append(value.empty() ? name + ";" : name + ": " + value);
        }
    }
    if (!hasContentType) list.append("Content-Type:");
    if (!hasAccept) list.append("Accept:");
    list.append("Expect:");
    return {};
}

// What can fail before anything is sent: the header lines, the context, the trust.
Result<const Trust*> prepare(const Api& api, const support::Context& ctx, const ExchangeRequest& req,
                             HeaderList& headers) {
    if (auto st = fillHeaders(headers, req.headers); !st) return fail(st.error());
    if (ctx.done()) return fail(abortedError(ctx));
    return trustFor(api, req.url);
}

// The options of one easy handle, by the type libcurl reads each as.
struct Options {
    const Api& api;
    CURL* easy;
    void setLong(CURLoption o, long v) const { api.easy_setopt(easy, o, v); }
    void setStr(CURLoption o, const char* v) const { api.easy_setopt(easy, o, v); }
    void setPtr(CURLoption o, void* v) const { api.easy_setopt(easy, o, v); }
};

// Where the request goes and how: set again on every exchange, after the reset.
void setTransport(const Options& opt, const ExchangeRequest& req, const Trust* trust, char* errbuf) {
    const std::string url(req.url);
    opt.setStr(CURLOPT_URL, url.c_str());
    opt.setPtr(CURLOPT_ERRORBUFFER, errbuf);
    opt.setLong(CURLOPT_NOSIGNAL, 1L);
    opt.setStr(CURLOPT_PROTOCOLS_STR, "http,https");
    opt.setStr(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed by the callers, each by its own rule (never by turning a POST
    // into a GET, never from HTTPS to HTTP).
    opt.setLong(CURLOPT_FOLLOWLOCATION, 0L);
    opt.setLong(CURLOPT_CONNECTTIMEOUT_MS, 30000L);
    opt.setLong(CURLOPT_TCP_KEEPALIVE, 1L);
    opt.setLong(CURLOPT_TCP_KEEPIDLE, 30L);
    opt.setLong(CURLOPT_TCP_KEEPINTVL, 30L);
    opt.setLong(CURLOPT_EXPECT_100_TIMEOUT_MS, 1000L);
    opt.setLong(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    opt.setLong(CURLOPT_MAXAGE_CONN, 90L);
    opt.setLong(CURLOPT_MAXCONNECTS, 100L);
    // Long answers arrive in fewer, larger reads (libcurl's default is 16 KiB).
    opt.setLong(CURLOPT_BUFFERSIZE, kReceiveBuffer);
    opt.setLong(CURLOPT_SSL_VERIFYPEER, 1L);
    opt.setLong(CURLOPT_SSL_VERIFYHOST, 2L);
    if (trust != nullptr) applyTrust(opt.api, opt.easy, *trust);
    if (req.limit.count() > 0) opt.setLong(CURLOPT_TIMEOUT_MS, static_cast<long>(req.limit.count()));
    if (isLoopbackHost(req.url)) opt.setStr(CURLOPT_NOPROXY, "*");
}

void setMethod(const Options& opt, std::string_view requested, const std::string* body) {
    const std::string method(requested.empty() ? "GET" : requested);
    static const std::string empty;
    if (body == nullptr && (method == "POST" || method == "PUT" || method == "PATCH")) body = &empty;
    if (method == "GET" && body == nullptr) {
        opt.setLong(CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        opt.setLong(CURLOPT_NOBODY, 1L);
    } else {
        if (method == "POST")
            opt.setLong(CURLOPT_POST, 1L);
        else
            opt.setStr(CURLOPT_CUSTOMREQUEST, method.c_str());
        if (body != nullptr) {
            opt.api.easy_setopt(opt.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
            opt.setStr(CURLOPT_POSTFIELDS, body->data());
        }
    }
}

// The header lines, and the callbacks that take the answer into t.
void setReceiving(const Options& opt, curl_slist* headers, Transfer& t) {
    opt.setPtr(CURLOPT_HTTPHEADER, headers);
    opt.api.easy_setopt(opt.easy, CURLOPT_WRITEFUNCTION, &onWrite);
    opt.setPtr(CURLOPT_WRITEDATA, &t);
    opt.api.easy_setopt(opt.easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
    opt.setPtr(CURLOPT_XFERINFODATA, &t);
    opt.setLong(CURLOPT_NOPROGRESS, 0L);
}

// How a transfer ended, and what its error text is made of.
struct Ending {
    bool finished = false;  // libcurl reported it done, with rc
    CURLcode rc = CURLE_OK;
    std::optional<Error> multiError;
    long osErrno = 0;
    std::string text;
};

// Runs the multi handle until the transfer is no longer running, the multi handle fails,
// or the context ends.
std::optional<Error> drive(CURLM* multi, Transfer& t) {
    int running = 1;
    for (;;) {
        if (CURLMcode mc = t.api->multi_perform(multi, &running); mc != CURLM_OK)
            return Error::make(t.api->multi_strerror(mc));
        if (running == 0) return std::nullopt;
        if (t.ctx->done()) {
            t.aborted = true;
            return std::nullopt;
        }
        // Short polls keep cancellation prompt even while nothing arrives.
        if (CURLMcode mc = t.api->multi_poll(multi, nullptr, 0, 50, nullptr); mc != CURLM_OK)
            return Error::make(t.api->multi_strerror(mc));
    }
}

Ending transfer(CURLM* multi, Transfer& t) {
    Ending end;
    if (CURLMcode mc = t.api->multi_add_handle(multi, t.easy); mc != CURLM_OK) {
        end.multiError = Error::make(t.api->multi_strerror(mc));
        return end;
    }
    end.multiError = drive(multi, t);
    int queued = 0;
    while (CURLMsg* m = t.api->multi_info_read(multi, &queued)) {
        if (m->msg == CURLMSG_DONE && m->easy_handle == t.easy) {
            end.finished = true;
            end.rc = m->data.result;
        }
    }
    t.api->multi_remove_handle(multi, t.easy);
    return end;
}

// What the handle tells of the ended transfer, read before it is reset.
void readInfo(const Transfer& t, const char* errbuf, Ending& end) {
    t.api->easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.out->status);
    if (char* location = nullptr; t.api->easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        t.out->location = location;
    t.api->easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &end.osErrno);
    end.text = errbuf[0] != '\0' ? std::string(errbuf) : std::string(t.api->easy_strerror(end.rc));
}

// Done, or ended by our own callback on purpose.
bool completed(const Ending& end, const Transfer& t) {
    return end.finished && (end.rc == CURLE_OK || (end.rc == CURLE_WRITE_ERROR && t.endedByUs));
}

// libcurl's text, without its timing; a refused connection tells the OS's reason instead
// of libcurl's generic words.
Error transferError(Ending end) {
    std::string text = withoutTiming(std::move(end.text));
    if (end.rc == CURLE_COULDNT_CONNECT && end.osErrno != 0) {
        const std::string_view generic = ": Couldn't connect to server";
        if (text.ends_with(generic)) text.resize(text.size() - generic.size());
        text += ": " + std::system_category().message(static_cast<int>(end.osErrno));
    }
    return Error::make(std::move(text));
}

Error failure(const Transfer& t, Ending end) {
    if (t.aborted || end.rc == CURLE_ABORTED_BY_CALLBACK) return abortedError(*t.ctx);
    if (end.multiError) return *end.multiError;
    return transferError(std::move(end));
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
    HeaderList headers(*api_);
    auto trust = prepare(*api_, ctx, req, headers);
    if (!trust) {
        out.error = trust.error();
        return out;
    }

    char errbuf[CURL_ERROR_SIZE];
    errbuf[0] = '\0';
    Transfer t{api_, easy_, &ctx, req.drainStatuses, req.sink, &out};
    t.maxBody = req.maxBody;
    api_->easy_reset(easy_);
    const Options opt{*api_, easy_};
    setTransport(opt, req, *trust, errbuf);
    setMethod(opt, req.method, req.body);
    setReceiving(opt, headers.get(), t);
    Ending end = transfer(multi_, t);
    readInfo(t, errbuf, end);
    long connects = 0;
    api_->easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &connects);
    out.maybeSentTwice = std::exchange(used_, true) && connects > 0;
    api_->easy_reset(easy_);

    if (t.draining) out.drained = true;
    if (t.tooLong) {
        out.afterHeaders = true;
        out.body.clear();
        out.error = Error::make("answer larger than " + std::to_string(req.maxBody >> 20) + " MiB");
        return out;
    }
    if (completed(end, t)) return out;
    // A final answer had arrived (not an interim 1xx); redirects are not followed here.
    out.afterHeaders = out.status >= 200;
    out.error = failure(t, std::move(end));
    return out;
}

}  // namespace orvane::http::curl
