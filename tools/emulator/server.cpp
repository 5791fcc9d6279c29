/*
 * Runs an HTTP or HTTPS server that imitates a platform API for apps and app instances and can be
 * told to misbehave. Each API call goes through Impl::serve, which adds latency, takes at most one
 * scripted fault, checks the bearer token, runs the operation on the store and logs the call. The
 * /_control routes skip that path and read or change the emulator's own state. One mutex guards
 * the tokens, timings, request log and counters, while the store and the fault book are called
 * without it. The caller binds first, then calls run, which blocks until another thread calls
 * stop.
 */
#include "tools/emulator/server.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "internal/support/duration.hpp"
#include "internal/support/json_writer.hpp"
#include "internal/support/output.hpp"
#include "tools/emulator/json.hpp"
#include "tools/emulator/store.hpp"

namespace orvane::emulator {
namespace {

// Past this size remember() drops the oldest entry for each new one.
constexpr size_t kMaxLoggedRequests = 10000;
constexpr const char* kJson = "application/json";
// Connections stay open as a production server keeps them: many requests, a long idle time.
constexpr size_t kKeepAliveRequests = 100000;
// How long an idle connection is kept, in seconds.
constexpr time_t kKeepAliveSeconds = 75;
// A call told to hang is held at most this long (or until its client leaves or the server stops).
constexpr auto kHangLimit = std::chrono::minutes(10);
constexpr size_t kUsersNamed = 5;  // instances named when an app in use is not deleted

// What an operation returns instead of writing to the response itself, so that serve can still
// change or drop it after the operation has run.
struct Answer {
    int status = 200;
    std::string body;
};

// The text goes through the JSON writer, so quotes and control characters in it are escaped.
Answer message(int status, std::string_view text) {
    support::JsonWriter w;
    w.beginObject().key("message").string(text).endObject();
    return {status, w.take()};
}

// One line of a streamed answer, such as {"data":{"message":"boom"}}, in the same envelope that
// stream() puts round a record.
std::string messageEntry(std::string_view text) {
    support::JsonWriter w;
    w.beginObject().key("data").beginObject().key("message").string(text).endObject().endObject();
    return w.take() + "\n";
}

struct LoggedRequest {
    std::string method, path, body, contentType, accept;
    // Only whether the header was there; its value is not kept.
    bool authorization = false;
    int status = 0;  // 0: the connection was reset
    int port = 0;    // the client's port: calls with the same one came over one connection
};

// The address is kept as text so that it can be compared with the remote address the library
// reports.
struct Endpoint {
    std::string addr;
    int port = -1;
};

// Gives nothing for other socket families, such as Unix sockets, and scanSockets then passes over
// them.
std::optional<Endpoint> endpointOf(const sockaddr_storage& a) {
    char addr[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(&a);
        inet_ntop(AF_INET, &in->sin_addr, addr, sizeof addr);
        // Ports are in network byte order in the socket structure.
        return Endpoint{addr, ntohs(in->sin_port)};
    }
    if (a.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a);
        inet_ntop(AF_INET6, &in6->sin6_addr, addr, sizeof addr);
        return Endpoint{addr, ntohs(in6->sin6_port)};
    }
    return std::nullopt;
}

// Calls fn(fd, local, peer) for each connected socket of the process until it returns true
// (the server library does not hand its sockets out); returns that fd, or -1.
int scanSockets(const std::function<bool(int, const Endpoint&, const Endpoint&)>& fn) {
    // Relies on Linux, where this directory lists the open descriptors of the process.
    DIR* dir = opendir("/proc/self/fd");
    // With -1 resetConnection takes its fallback, and hang() cannot notice a client that leaves.
    if (!dir) return -1;
    int found = -1;
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        long fd = std::strtol(e->d_name, &end, 10);
        // Passes over "." and "..", which are not numbers, and the descriptor that this scan
        // itself has open.
        if (end == e->d_name || *end != '\0' || fd == dirfd(dir)) continue;
        sockaddr_storage local{}, peer{};
        socklen_t llen = sizeof local, plen = sizeof peer;
        // Fails for files, pipes and listening sockets, which leaves connected sockets only.
        if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &plen) != 0) continue;
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &llen) != 0) continue;
        auto l = endpointOf(local), p = endpointOf(peer);
        if (l && p && fn(static_cast<int>(fd), *l, *p)) {
            found = static_cast<int>(fd);
            break;
        }
    }
    // Reached after a match as well, since the loop breaks rather than returns.
    closedir(dir);
    return found;
}

// The accepted socket that carries this request, found by its peer's address and port, or -1.
int findSocket(const httplib::Request& req) {
    // Matching on the peer matters when the client lives in the same process: its own end of the
    // connection has the server as its peer, so only the accepted end fits.
    return scanSockets([&](int, const Endpoint&, const Endpoint& peer) {
        return peer.port == req.remote_port && peer.addr == req.remote_addr;
    });
}

// Ends every connection accepted on this port, so that idle kept-alive ones do not hold the stop.
void shutdownAccepted(int port) {
    scanSockets([&](int fd, const Endpoint& local, const Endpoint&) {
        // Shuts the connection down without closing the descriptor, because the library still owns
        // it and will close it. A worker blocked in a read wakes up and sees the end.
        if (local.port == port) shutdown(fd, SHUT_RDWR);
        // False keeps the scan going, so that it reaches every connection and not just the first.
        return false;
    });
}

// Whether the client has closed its end (or the connection broke).
bool peerGone(int fd) {
    // The zero timeout only asks for the present state. Waiting input alone does not count as
    // gone, since a client may have sent more data and still be there.
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Ends the connection without an answer: the client sees it closed before any byte.
void resetConnection(const httplib::Request& req, httplib::Response& res) {
    if (int fd = findSocket(req); fd >= 0) {
        linger l{1, 0};  // the library's close then sends a reset
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        // Without this the library would still write an answer once the handler returns.
        shutdown(fd, SHUT_RDWR);
        return;
    }
    // Fallback: promise a body and fail to send it, so the answer breaks off.
    res.set_content_provider(1, kJson, [](size_t, size_t, httplib::DataSink&) { return false; });
}

// Valid JSON that is not an object, such as [], is refused too, so callers can look up members
// straight away.
support::Result<Json> parseObject(const std::string& body) {
    auto j = parseJson(body);
    if (!j) return support::fail(support::wrap("invalid JSON body", j.error()));
    if (!j->isObject()) return support::fail("the body must be a JSON object");
    return j;
}

// A member that must hold an object; a missing or null one reads as empty when optional.
support::Result<Json> objectMember(const Json& parent, std::string_view name, std::string_view where, bool required) {
    const Json* m = parent.find(name);
    // Null is treated as missing in both cases: an error when the member is required, an empty
    // object otherwise.
    if (!m || m->isNull()) {
        if (required) return support::fail(fmt::format("{}.{} is required", where, name));
        return Json{Json::Object{}};
    }
    if (!m->isObject()) return support::fail(fmt::format("{}.{} must be an object", where, name));
    return *m;
}

struct Request {
    std::string region;
    Json record;  // the body's app or appinst
};

// Splits a platform call's body, {"region": ..., "app" or "appinst": {...}}, into its parts. Both
// must be present, and each failure becomes the text of a 400 answer in the caller.
support::Result<Request> readRequest(const std::string& body, std::string_view recordName) {
    auto j = parseObject(body);
    if (!j) return support::fail(j.error());
    // Asked separately so that an absent region is an error in its own right.
    if (!j->find("region")) return support::fail("body.region is required");
    auto region = textMember(*j, "region", "body");
    if (!region) return support::fail(region.error());
    auto record = objectMember(*j, recordName, "body", true);
    if (!record) return support::fail(record.error());
    return Request{std::move(*region), std::move(*record)};
}

// The key held in member `member` of `record`; `where` names the record in errors.
support::Result<AppKey> appKeyIn(const Json& record, std::string_view member, std::string_view where) {
    // The key object is optional, so a record without one is read as if it held {}.
    auto key = objectMember(record, member, where, false);
    if (!key) return support::fail(key.error());
    // The path used in errors: "appinst" and "app_key" give "appinst.app_key".
    std::string inKey = fmt::format("{}.{}", where, member);
    AppKey k;
    // Pairs each member name with the field it fills; the first bad member ends the read.
    for (auto [name, field] : {std::pair{"organization", &k.organization}, {"name", &k.name}, {"version", &k.version}}) {
        auto v = textMember(*key, name, inKey);
        if (!v) return support::fail(v.error());
        *field = std::move(*v);
    }
    return k;
}

support::Result<AppKey> appKeyOf(const Json& app) { return appKeyIn(app, "key", "app"); }

// Reads a two-level key. The names "organization" and "name" occur on both levels, so each row
// below carries the object to read from and the path to show in errors.
support::Result<InstanceKey> instanceKeyOf(const Json& inst) {
    auto key = objectMember(inst, "key", "appinst", false);
    if (!key) return support::fail(key.error());
    auto cloudlet = objectMember(*key, "cloudlet_key", "appinst.key", false);
    if (!cloudlet) return support::fail(cloudlet.error());
    InstanceKey k;
    // The rows point into key, cloudlet and k, all of which outlive the loop.
    for (auto [obj, where, name, field] :
         {std::tuple{&*key, "appinst.key", "organization", &k.organization},
          {&*key, "appinst.key", "name", &k.name},
          {&*cloudlet, "appinst.key.cloudlet_key", "organization", &k.cloudletOrganization},
          {&*cloudlet, "appinst.key.cloudlet_key", "name", &k.cloudletName}}) {
        auto v = textMember(*obj, name, where);
        if (!v) return support::fail(v.error());
        *field = std::move(*v);
    }
    return k;
}

std::string describe(const AppKey& k) { return fmt::format("app {}/{} version {}", k.organization, k.name, k.version); }

std::string describe(const InstanceKey& k) {
    return fmt::format("app instance {}/{} on cloudlet {}/{}", k.organization, k.name, k.cloudletOrganization,
                       k.cloudletName);
}

// "app instance a/b on cloudlet c/d, ... and 3 more"
std::string describe(const std::vector<InstanceKey>& keys) {
    std::string out;
    for (size_t i = 0; i < keys.size() && i < kUsersNamed; ++i) out += (i ? ", " : "") + describe(keys[i]);
    // With seven keys, five are named and " and 2 more" follows.
    if (keys.size() > kUsersNamed) out += fmt::format(" and {} more", keys.size() - kUsersNamed);
    return out;
}

// One JSON object per line. The records are JSON text already, so they go in unescaped, and no
// records give an empty body.
std::string stream(const std::vector<std::string>& records) {
    std::string out;
    for (auto& r : records) out += "{\"data\":" + r + "}\n";
    return out;
}

// For requests that cannot be read; the error's text goes to the client.
Answer badRequest(const support::Error& e) { return message(400, e.text()); }

// The server's worker pool; each task it is handed is one accepted connection, served to its end.
class CountingPool : public httplib::TaskQueue {
public:
    CountingPool(size_t threads, std::function<void(int)> count) : pool_(threads), count_(std::move(count)) {}
    void enqueue(std::function<void()> fn) override {
        // Counted before it is queued, so a connection still waiting for a free worker is open
        // too. This runs on the accepting thread and the -1 on a worker, so count_ must stand
        // calls from several threads.
        count_(+1);
        pool_.enqueue([this, fn = std::move(fn)] {
            fn();
            count_(-1);
        });
    }
    // Lets the workers finish, because their tasks use this object through the captured pointer.
    void shutdown() override { pool_.shutdown(); }

private:
    httplib::ThreadPool pool_;
    std::function<void(int)> count_;
};

// An empty certificate path selects plain HTTP. A certificate or key that cannot be loaded does
// not fail here but leaves the server invalid, which bind() checks.
std::unique_ptr<httplib::Server> newHttpServer(const Options& o) {
    if (o.tlsCert.empty()) return std::make_unique<httplib::Server>();
    return std::make_unique<httplib::SSLServer>(o.tlsCert.c_str(), o.tlsKey.c_str());
}

}  // namespace

struct Server::Impl {
    Options opts;
    // Built from opts, so opts must stay declared above it: members are initialized in order of
    // declaration.
    std::unique_ptr<httplib::Server> owned = newHttpServer(opts);
    httplib::Server& http = *owned;
    Store store;
    FaultBook faults;
    // Stays -1 until bind() succeeds.
    int port = -1;
    // Atomic because stop() polls it without taking the mutex.
    std::atomic<bool> running{false};

    std::mutex mu;  // guards everything below
    // Notified by stop(), to end latency pauses, delays and hangs early.
    std::condition_variable wake;
    bool stopping = false;
    std::unordered_set<std::string> tokens;
    // The current values, which control calls may change; opts keeps the starting ones for
    // reset().
    Nanos latency, jitter;
    std::deque<LoggedRequest> requests;
    int inFlight = 0;     // platform calls being served now
    int maxInFlight = 0;  // the most at once since the start or the last reset
    // Not safe for concurrent use by itself, so callLatency and newToken draw from it under the
    // mutex.
    std::mt19937_64 rng{std::random_device{}()};

    // Gives the time for instance readiness only, so a caller can supply its own clock. Latency,
    // hangs and logged durations run on the real one. It is set once, in the constructor.
    NowFn now;
    Nanos readyAfter;
    int connectionsOpened = 0;  // since the start or the last reset
    int connectionsOpen = 0;

    Impl(Options o, NowFn clock)
        : opts(std::move(o)),
          latency(opts.latency),
          jitter(opts.jitter),
          now(clock ? std::move(clock) : NowFn([] { return Clock::now(); })),
          readyAfter(opts.readyAfter) {
        // Copies, so opts.faults stays as given.
        for (auto& f : opts.faults) faults.add(f);
        if (!opts.token.empty()) tokens.insert(opts.token);
        // Comes last, when the state that the handlers use is set up.
        routes();
    }

    // Waits, ending early when the server stops.
    void pause(Nanos d) {
        // Nothing to wait for, so the mutex is left alone.
        if (d <= Nanos::zero()) return;
        std::unique_lock lock(mu);
        // The predicate makes a wait that starts after the stop return at once, and sends spurious
        // wake-ups back to sleep. The mutex is released while waiting, so other calls go on.
        wake.wait_for(lock, d, [&] { return stopping; });
    }

    Nanos callLatency() {
        std::lock_guard lock(mu);
        Nanos d = latency;
        // Jitter only adds: with 5ms latency and 1ms jitter a call waits from 5ms to 6ms, both
        // ends included. Each call draws anew.
        if (jitter > Nanos::zero())
            d += Nanos{std::uniform_int_distribution<std::int64_t>(0, jitter.count())(rng)};
        return d;
    }

    std::string newToken() {
        std::lock_guard lock(mu);
        std::string token;
        // Four numbers padded to 16 hex digits make a token of 64 characters, whatever their
        // values.
        for (int i = 0; i < 4; ++i) token += fmt::format("{:016x}", rng());
        tokens.insert(token);
        return token;
    }

    // Empty means the call may go on; otherwise the 401 answer to send.
    std::optional<Answer> checkToken(const httplib::Request& req) {
        if (opts.noAuth) return std::nullopt;
        std::string header = req.get_header_value("Authorization");
        if (header.empty()) return message(401, "missing bearer token");
        // Matched exactly, with its capital and the space, so that what follows is the bare token:
        // "Bearer abc" gives "abc".
        constexpr std::string_view scheme = "Bearer ";
        if (!header.starts_with(scheme)) return message(401, "the Authorization header must hold a bearer token");
        std::lock_guard lock(mu);
        if (!tokens.contains(header.substr(scheme.size()))) return message(401, "invalid bearer token");
        return std::nullopt;
    }

    void logLine(const httplib::Request& req, std::string_view outcome, Clock::time_point start) {
        if (opts.quiet) return;
        support::writeStderr(fmt::format("{} {} {} {}\n", req.method, req.path, outcome,
                                         support::formatDuration(Clock::now() - start)));
    }

    // The password never leaves the process, not even through the request listing.
    static std::string loggedBody(const std::string& op, const std::string& body) {
        if (op != "login") return body;
        auto j = parseJson(body);
        // Text that cannot be parsed may still hold the password somewhere, so none of it is kept.
        if (!j) return "(unreadable login body withheld)";
        if (Json* p = j->find("password"); p && p->isString()) *p = Json{std::string("REDACTED")};
        return writeJson(*j);
    }

    // Status 0 stands for a call that got no answer.
    void remember(const httplib::Request& req, const std::string& op, int status) {
        // Built before the lock is taken, so that copying and rewriting a large body does not hold
        // up other calls.
        LoggedRequest r{req.method, req.path, loggedBody(op, req.body), req.get_header_value("Content-Type"),
                        req.get_header_value("Accept"), req.has_header("Authorization"), status, req.remote_port};
        std::lock_guard lock(mu);
        requests.push_back(std::move(r));
        if (requests.size() > kMaxLoggedRequests) requests.pop_front();
    }

    // Counts a platform call as in flight for as long as it lives.
    struct InFlight {
        Impl& impl;
        explicit InFlight(Impl& i) : impl(i) {
            std::lock_guard lock(impl.mu);
            // Counts this call first, so the peak includes it.
            impl.maxInFlight = std::max(impl.maxInFlight, ++impl.inFlight);
        }
        // Runs on every way out of serve, early returns and exceptions included.
        ~InFlight() {
            std::lock_guard lock(impl.mu);
            --impl.inFlight;
        }
        // A copy would be subtracted twice.
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;
    };

    // One platform call: latency, the scripted fault if any, the token check, the operation.
    // Holds a call told to hang until its client leaves, the server stops or the limit passes.
    void hang(const httplib::Request& req) {
        // Looked up once, while the connection is known to be there. If it is not found, only a
        // stop or the time limit ends the wait.
        int fd = findSocket(req);
        auto until = Clock::now() + kHangLimit;
        while (Clock::now() < until) {
            {
                std::unique_lock lock(mu);
                // The wait is also the polling interval: a client that leaves is noticed after
                // about 20ms, a stop at once. The lock ends with this block, so the socket is
                // checked without it.
                if (wake.wait_for(lock, std::chrono::milliseconds(20), [&] { return stopping; })) return;
            }
            if (fd >= 0 && peerGone(fd)) return;
        }
    }

    // The call was performed; a fault that hits after it decides what the client gets.
    // Returns false when the answer is lost with the connection.
    bool afterCall(const Fault& f, const httplib::Request& req, httplib::Response& res, const std::string& op,
                   Answer& answer, Clock::time_point start) {
        // Only the answer is replaced; what the operation did to the store stays. serve then logs
        // and sends the new answer like any other.
        if (f.kind == Fault::Kind::AfterStatus) {
            answer = message(f.status, fmt::format("injected fault: status {} after the call was performed", f.status));
            return true;
        }
        // Logged before the hang, so the request listing already shows the call while it is held.
        remember(req, op, 0);
        if (f.kind == Fault::Kind::AfterHang) hang(req);
        // A hang ends here as well, so its client never gets an answer.
        resetConnection(req, res);
        logLine(req, f.kind == Fault::Kind::AfterHang ? "hung, then reset" : "reset after the call", start);
        return false;
    }

    using Operation = std::function<Answer(const httplib::Request&, const std::string& state)>;

    // The order decides what a client sees. Latency applies to every call, the fault comes before
    // the token check, and a fault of one of the After kinds waits until the operation has run.
    void serve(const httplib::Request& req, httplib::Response& res, const std::string& op, const Operation& operation) {
        auto start = Clock::now();
        InFlight counted(*this);
        pause(callLatency());
        std::optional<Answer> answer;
        std::optional<std::string> extraMessage;
        std::string state;  // the state a fault fixes for a created instance
        std::optional<Fault> after;
        if (auto f = faults.take(op, req.body)) {
            switch (f->kind) {
                case Fault::Kind::Status:
                    // A text given with the fault becomes the body as it stands; otherwise a
                    // message naming the status is made.
                    answer = f->text.empty() ? message(f->status, fmt::format("injected fault: status {}", f->status))
                                             : Answer{f->status, f->text};
                    break;
                case Fault::Kind::Reset:
                    // The operation has not run, so the store is unchanged.
                    remember(req, op, 0);
                    resetConnection(req, res);
                    logLine(req, "reset", start);
                    return;
                // The call then goes on as usual.
                case Fault::Kind::Delay: pause(f->delay); break;
                case Fault::Kind::Message: extraMessage = f->text; break;
                case Fault::Kind::State: state = f->text; break;
                case Fault::Kind::AfterStatus:
                case Fault::Kind::AfterReset:
                // Kept for later, since the call must be performed first.
                case Fault::Kind::AfterHang: after = f; break;
            }
        }
        // An answer fixed by a fault goes out without a token check. Login is exempt because it is
        // where tokens come from.
        if (!answer && op != "login") answer = checkToken(req);
        // Skipped when a fault or a refused token has already given the answer, so such calls do
        // not touch the store.
        if (!answer) answer = operation(req, state);
        // False means the connection has been dealt with and the call logged, so nothing may be
        // written to the response.
        if (after && !afterCall(*after, req, res, op, *answer, start)) return;
        // Adds one more line to the body of a successful call; the status stays as it was.
        if (extraMessage && answer->status < 400) answer->body += messageEntry(*extraMessage);
        // Done before the answer is handed over, so a client that has its answer will find the
        // call in the request listing.
        remember(req, op, answer->status);
        res.status = answer->status;
        res.set_content(answer->body, kJson);
        logLine(req, std::to_string(answer->status), start);
    }

    Answer login(const httplib::Request& req, const std::string&) {
        auto j = parseObject(req.body);
        if (!j) return badRequest(j.error());
        auto user = textMember(*j, "username", "body");
        if (!user) return badRequest(user.error());
        auto pass = textMember(*j, "password", "body");
        if (!pass) return badRequest(pass.error());
        // One message for both cases, so the answer does not tell which of the two was wrong.
        if (*user != opts.username || *pass != opts.password) return message(401, "invalid username or password");
        support::JsonWriter w;
        // Each login makes a new token, and earlier ones stay valid beside it.
        w.beginObject().key("token").string(newToken()).endObject();
        return {200, w.take()};
    }

    Answer createApp(const httplib::Request& req, const std::string&) {
        auto r = readRequest(req.body, "app");
        if (!r) return badRequest(r.error());
        auto key = appKeyOf(r->record);
        if (!key) return badRequest(key.error());
        // The whole record is stored as JSON text under its region and key. False means the key is
        // taken, and the client gets a 409.
        if (!store.createApp(r->region, *key, writeJson(r->record)))
            return message(409, fmt::format("{} already exists in region {}", describe(*key), r->region));
        return {200, "{}"};
    }

    Answer showApp(const httplib::Request& req, const std::string&) {
        auto r = readRequest(req.body, "app");
        if (!r) return badRequest(r.error());
        auto key = appKeyOf(r->record);
        if (!key) return badRequest(key.error());
        // When nothing matches, the answer is still 200, with an empty body.
        return {200, stream(store.showApps(r->region, *key))};
    }

    Answer deleteApp(const httplib::Request& req, const std::string&) {
        auto r = readRequest(req.body, "app");
        if (!r) return badRequest(r.error());
        auto key = appKeyOf(r->record);
        if (!key) return badRequest(key.error());
        // Filled by the store with the instances that keep the app from being deleted.
        std::vector<InstanceKey> users;
        switch (store.deleteApp(r->region, *key, users)) {
            case Store::DeleteApp::Deleted: return {200, "{}"};
            case Store::DeleteApp::NotFound:
                return message(404, fmt::format("{} not found in region {}", describe(*key), r->region));
            case Store::DeleteApp::InUse: break;
        }
        // Reached only for an app in use. The wording follows the count: "1 instance" but "2
        // instances".
        return message(400, fmt::format("{} in region {} still has {} instance{}: {}", describe(*key), r->region,
                                        users.size(), users.size() == 1 ? "" : "s", describe(users)));
    }

    // The record as shown in `state`; what the platform reports of a running instance besides.
    static std::string withState(Json record, std::string_view state) {
        // The record is taken by value, so the caller can make a second text from the same one.
        record.set("state", Json{std::string(state)});
        record.set("power_state", Json{std::string("PowerOn")});
        return writeJson(record);
    }

    // Stores two texts of the record, one for before readyAt and one for after, so no timer has to
    // change the instance later. A fault may fix the state instead.
    Answer createInstance(const httplib::Request& req, const std::string& fixedState) {
        auto r = readRequest(req.body, "appinst");
        if (!r) return badRequest(r.error());
        auto key = instanceKeyOf(r->record);
        if (!key) return badRequest(key.error());
        auto app = appKeyIn(r->record, "app_key", "appinst");
        if (!app) return badRequest(app.error());
        // Read once, so that readyAt and the store's own view of the time agree.
        auto at = now();
        Clock::time_point readyAt;
        if (!fixedState.empty()) {
            // A fixed "Ready" holds from the start. Any other, such as "CreateError", gets the
            // latest possible time and so does not turn ready.
            readyAt = fixedState == "Ready" ? at : Clock::time_point::max();
        } else {
            // Held just for the read, as setReadiness may change the value at the same time.
            std::lock_guard lock(mu);
            readyAt = at + readyAfter;
        }
        // With a readyAfter of 2s the first text, "Creating", holds for two seconds and then the
        // "Ready" one applies. With 0 the instance is ready at once.
        NewInstance n{*key, *app, withState(r->record, fixedState.empty() ? "Creating" : fixedState),
                      withState(r->record, "Ready"), readyAt};
        switch (store.createInstance(r->region, std::move(n), at)) {
            case Store::CreateInstance::Created: return {200, "{}"};
            case Store::CreateInstance::NoApp:
                return message(404, fmt::format("{} not found in region {}", describe(*app), r->region));
            case Store::CreateInstance::Exists: break;
        }
        return message(409, fmt::format("{} already exists in region {}", describe(*key), r->region));
    }

    Answer showInstance(const httplib::Request& req, const std::string&) {
        auto r = readRequest(req.body, "appinst");
        if (!r) return badRequest(r.error());
        auto key = instanceKeyOf(r->record);
        if (!key) return badRequest(key.error());
        // The time goes along because readiness is a stored moment to compare with, not a flag
        // that something sets.
        return {200, stream(store.showInstances(r->region, *key, now()))};
    }

    Answer deleteInstance(const httplib::Request& req, const std::string&) {
        auto r = readRequest(req.body, "appinst");
        if (!r) return badRequest(r.error());
        auto key = instanceKeyOf(r->record);
        if (!key) return badRequest(key.error());
        if (!store.deleteInstance(r->region, *key, now()))
            return message(404, fmt::format("{} not found in region {}", describe(*key), r->region));
        return {200, "{}"};
    }

    // Takes one fault or an array of them. All are read before any is added, so a bad item refuses
    // the whole request and leaves the fault book as it was.
    Answer addFaults(const httplib::Request& req) {
        auto j = parseJson(req.body);
        if (!j) return badRequest(support::wrap("invalid JSON body", j.error()));
        std::vector<Fault> add;
        auto one = [&](const Json& item) -> support::Status {
            auto f = faultFromJson(item);
            if (!f) return support::fail(f.error());
            add.push_back(std::move(*f));
            return {};
        };
        if (auto* items = std::get_if<Json::Array>(&j->v)) {
            for (auto& item : *items)
                if (auto ok = one(item); !ok) return badRequest(ok.error());
        } else if (auto ok = one(*j); !ok) {
            return badRequest(ok.error());
        }
        // Added in the order given.
        for (auto& f : add) faults.add(std::move(f));
        return {200, "{}"};
    }

    Answer setLatency(const httplib::Request& req) {
        auto j = parseObject(req.body);
        if (!j) return badRequest(j.error());
        Nanos values[2] = {};
        const char* names[2] = {"latency", "jitter"};
        for (int i = 0; i < 2; ++i) {
            auto text = textMember(*j, names[i], "body");
            if (!text) return badRequest(text.error());
            // An empty value means zero, not "leave as is": setting only the latency this way
            // turns the jitter off.
            if (text->empty()) continue;
            auto d = parseDuration(*text);
            if (!d) return badRequest(d.error());
            values[i] = *d;
        }
        // Both values are read by now and change together, so no call sees a new latency with an
        // old jitter.
        std::lock_guard lock(mu);
        latency = values[0];
        jitter = values[1];
        return {200, "{}"};
    }

    Answer setReadiness(const httplib::Request& req) {
        auto j = parseObject(req.body);
        if (!j) return badRequest(j.error());
        auto text = textMember(*j, "readyAfter", "body");
        if (!text) return badRequest(text.error());
        // Unlike the latency, an empty value is refused here; "0" is the way to ask for no delay.
        if (text->empty()) return message(400, "body.readyAfter is required (e.g. \"2s\")");
        auto d = parseDuration(*text);
        if (!d) return badRequest(d.error());
        std::lock_guard lock(mu);
        // Applies to instances created from now on; existing ones keep the ready time they were
        // given.
        readyAfter = *d;
        return {200, "{}"};
    }

    // Returns to the starting timings and empties the store, the fault book and the request log.
    // Tokens stay valid, so logged-in clients can go on, and faults given in the options are not
    // added again.
    Answer reset() {
        store.clear();
        faults.clear();
        std::lock_guard lock(mu);
        requests.clear();
        latency = opts.latency;
        jitter = opts.jitter;
        readyAfter = opts.readyAfter;
        // Calls still being served count towards the new peak, so it does not start from zero.
        maxInFlight = inFlight;
        // The number of open connections is left alone, since each of them will still be
        // subtracted when it ends.
        connectionsOpened = 0;
        return {200, "{}"};
    }

    void countConnection(int delta) {
        std::lock_guard lock(mu);
        connectionsOpen += delta;
        // Only openings add to the total; a close changes the open count alone.
        if (delta > 0) connectionsOpened += delta;
    }

    Answer showConnections() {
        support::JsonWriter w;
        std::lock_guard lock(mu);
        w.beginObject().key("opened").integer(connectionsOpened).key("open").integer(connectionsOpen).endObject();
        return {200, w.take()};
    }

    Answer showAvailability() {
        support::JsonWriter w;
        w.beginArray();
        for (auto& a : store.availability(now())) {
            w.beginObject().key("region").string(a.region);
            w.key("cloudlet").beginObject().key("organization").string(a.cloudletOrganization);
            w.key("name").string(a.cloudletName).endObject();
            w.key("app").beginObject().key("organization").string(a.appOrganization).key("name").string(a.appName);
            w.endObject().key("ready").integer(a.ready).key("minReady").integer(a.minReady).endObject();
        }
        w.endArray();
        return {200, w.take()};
    }

    // Counts platform calls only, as control calls do not go through serve; asking does not change
    // the numbers.
    Answer showInFlight() {
        support::JsonWriter w;
        std::lock_guard lock(mu);
        w.beginObject().key("current").integer(inFlight).key("max").integer(maxInFlight).endObject();
        return {200, w.take()};
    }

    // What a run left behind: every record, each as it is stored.
    Answer listRecords() {
        // Put together by hand because each record is JSON text already and must not be escaped
        // again. Only the region needs escaping.
        std::string out = "[";
        for (auto& h : store.all(now())) {
            // Anything beyond the opening bracket means that an entry came before.
            if (out.size() > 1) out += ',';
            out += h.isApp ? "{\"kind\":\"app\",\"region\":" : "{\"kind\":\"appinst\",\"region\":";
            support::appendJsonString(out, h.region);
            out += ",\"record\":" + h.recordJson + "}";
        }
        return {200, out + "]"};
    }

    Answer listRequests() {
        support::JsonWriter w;
        w.beginArray();
        // Held for the whole walk, because calls that finish meanwhile add entries and may drop
        // the oldest.
        std::lock_guard lock(mu);
        for (auto& r : requests) {
            w.beginObject();
            w.key("method").string(r.method).key("path").string(r.path).key("status").integer(r.status);
            w.key("authorization").boolean(r.authorization);
            w.key("content_type").string(r.contentType).key("accept").string(r.accept);
            w.key("body").string(r.body).key("port").integer(r.port);
            w.endObject();
        }
        w.endArray();
        return {200, w.take()};
    }

    // Filled as routes are added, so that the catch-all can tell a wrong method from an unknown
    // path.
    std::vector<std::string> knownPaths;

    // Registers a route that answers directly, with no latency, faults or token, and no entry in
    // the request log. Tests can therefore steer and inspect the emulator without disturbing what
    // they measure.
    void control(const std::string& path, std::function<Answer(const httplib::Request&)> fn, bool get) {
        knownPaths.push_back(path);
        auto handler = [this, fn = std::move(fn)](const httplib::Request& req, httplib::Response& res) {
            auto start = Clock::now();
            Answer a = fn(req);
            res.status = a.status;
            res.set_content(a.body, kJson);
            logLine(req, std::to_string(a.status), start);
        };
        if (get) http.Get(path, handler);
        else http.Post(path, handler);
    }

    void routes() {
        using Op = Answer (Impl::*)(const httplib::Request&, const std::string&);
        const std::pair<const char*, Op> api[] = {
            {"login", &Impl::login},
            {"CreateApp", &Impl::createApp},
            {"ShowApp", &Impl::showApp},
            {"DeleteApp", &Impl::deleteApp},
            {"CreateAppInst", &Impl::createInstance},
            {"ShowAppInst", &Impl::showInstance},
            {"DeleteAppInst", &Impl::deleteInstance},
        };
        // Each operation is reached by POST: "ShowApp" becomes /api/v1/auth/ctrl/ShowApp, and only
        // login has a path of its own.
        for (auto [name, fn] : api) {
            std::string op = name;
            std::string path = op == "login" ? "/api/v1/login" : "/api/v1/auth/ctrl/" + op;
            knownPaths.push_back(path);
            // Captures copies, since the loop's variables are gone when a request arrives.
            http.Post(path, [this, op, fn](const httplib::Request& req, httplib::Response& res) {
                serve(req, res, op, [this, fn](const httplib::Request& r, const std::string& state) {
                    return (this->*fn)(r, state);
                });
            });
        }
        // clang-format off
        control("/_control/faults", [this](const httplib::Request& r) { return addFaults(r); }, false);
        control("/_control/latency", [this](const httplib::Request& r) { return setLatency(r); }, false);
        control("/_control/reset", [this](const httplib::Request&) { return reset(); }, false);
        control("/_control/requests", [this](const httplib::Request&) { return listRequests(); }, true);
        control("/_control/inflight", [this](const httplib::Request&) { return showInFlight(); }, true);
        control("/_control/records", [this](const httplib::Request&) { return listRecords(); }, true);
        control("/_control/readiness", [this](const httplib::Request& r) { return setReadiness(r); }, false);
        control("/_control/availability", [this](const httplib::Request&) { return showAvailability(); }, true);
        control("/_control/connections", [this](const httplib::Request&) { return showConnections(); }, true);
        // clang-format on

        auto unknown = [this, paths = knownPaths](const httplib::Request& req, httplib::Response& res) {
            auto start = Clock::now();
            // A known path asked with another method.
            bool known = std::find(paths.begin(), paths.end(), req.path) != paths.end();
            // A GET on a path that takes only POST gives 405; a path not in the list gives 404.
            Answer a = known ? message(405, "method not allowed") : message(404, "no such path");
            res.status = a.status;
            res.set_content(a.body, kJson);
            logLine(req, std::to_string(a.status), start);
        };
        // These match any path and so must be added last: the library uses the first route that
        // fits.
        http.Get(".*", unknown);
        http.Post(".*", unknown);
        http.Put(".*", unknown);
        http.Patch(".*", unknown);
        http.Delete(".*", unknown);
        // The client gets a plain 500 in the usual JSON form, without the exception's details.
        http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            Answer a = message(500, "internal error");
            res.status = a.status;
            res.set_content(a.body, kJson);
        });
        // 64 shifted left by 20 is 64 MiB.
        http.set_payload_max_length(64u << 20);
        // Answers go out in several writes; on a kept connection Nagle would hold each back.
        http.set_tcp_nodelay(true);
        http.set_keep_alive_max_count(kKeepAliveRequests);
        http.set_keep_alive_timeout(kKeepAliveSeconds);
        int threads = opts.threads;
        http.new_task_queue = [this, threads] {
            // The library takes ownership of the pool. A worker stays with one connection until it
            // ends, so the thread count limits how many connections are served at once.
            return new CountingPool(static_cast<size_t>(threads), [this](int d) { countConnection(d); });
        };
    }
};

Server::Server(Options options, NowFn now) : impl_(std::make_unique<Impl>(std::move(options), std::move(now))) {}
// Does not wait for run() to return, so the thread that called run() must be joined before this
// object goes.
Server::~Server() { stop(); }

// Returns the port in use, which for a requested port 0 is the one the system picked. Connections
// are served only once run() is called.
support::Result<int> Server::bind() {
    auto& o = impl_->opts;
    if (!impl_->http.is_valid())
        return support::fail(fmt::format("cannot use the TLS certificate {} with the key {}", o.tlsCert, o.tlsKey));
    // Both ways of binding end in a negative port on failure.
    int port = o.port == 0 ? impl_->http.bind_to_any_port(o.host) : (impl_->http.bind_to_port(o.host, o.port) ? o.port : -1);
    if (port < 0) return support::fail(fmt::format("cannot listen on {}:{}", o.host, o.port));
    impl_->port = port;
    return port;
}

std::string Server::baseURL() const {
    const std::string& h = impl_->opts.host;
    return fmt::format("{}://{}:{}", impl_->opts.tlsCert.empty() ? "http" : "https", h.find(':') != std::string::npos ? "[" + h + "]" : h, impl_->port);
}

bool Server::run() {
    {
        std::lock_guard lock(impl_->mu);
        // The check and the setting of running share one lock with stop(). Either this sees the
        // stop and does not listen, or stop() sees running and waits for the listener. Stopping is
        // never undone, so a stopped server cannot run again.
        if (impl_->stopping) return true;
        impl_->running = true;
    }
    // Blocks here until the listener ends.
    bool ok = impl_->http.listen_after_bind();
    impl_->running = false;
    return ok;
}

// May be called from any thread and more than once, also before run() or when it was never called.
void Server::stop() {
    {
        std::lock_guard lock(impl_->mu);
        // Set under the mutex, so that a waiting call cannot check the flag and then miss the
        // notification.
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    // The library ignores a stop that comes before it has begun listening, so wait for that.
    while (impl_->running) {
        if (impl_->http.is_running()) {
            impl_->http.stop();
            // Comes after the listener is told to stop. Workers reading from idle connections
            // would otherwise keep run() waiting for up to the keep-alive time.
            shutdownAccepted(impl_->port);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace orvane::emulator
