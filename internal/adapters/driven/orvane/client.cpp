/*
 * Builds platform clients from a base URL and a list of options, and carries their calls to the
 * HTTP transport. A new client starts from defaults, then the options change its fields one after
 * another. The first call turns those fields into one transport, which later calls share, so
 * options have to be applied before any call is made. The port methods defined here answer with an
 * error without touching the network.
 */
#include "internal/adapters/driven/orvane/client.hpp"

#include "internal/adapters/driven/orvane/auth.hpp"
#include "internal/support/unanswered_error.hpp"

namespace orvane::platform {

RetryOptions DefaultRetryOptions() {
    RetryOptions o;
    // Repeats after the first try, so a call makes up to 4 attempts.
    o.MaxRetries = 3;
    o.InitialDelay = std::chrono::seconds(1);
    o.MaxDelay = std::chrono::seconds(30);
    o.Multiplier = 2.0;
    o.RetryableHTTPStatusCodes = {408, 429, 500, 502, 503, 504};
    return o;
}

Option WithAuthProvider(std::shared_ptr<http::AuthProvider> provider) {
    return [provider = std::move(provider)](Client& c) { c.AuthProvider = provider; };
}

Option WithLogger(std::shared_ptr<support::Logger> logger) {
    return [logger = std::move(logger)](Client& c) { c.Logger = logger; };
}

Option WithQuietTransport() {
    return [](Client& c) { c.QuietTransport = true; };
}

Option WithRetryOptions(RetryOptions opts) {
    return [opts = std::move(opts)](Client& c) { c.RetryOpts = opts; };
}

// Defaults are set before the options run, and the options run in list order: the last one to
// write a field wins, and an empty function is skipped.
std::shared_ptr<Client> NewClient(std::string baseURL, std::vector<Option> options) {
    auto c = std::make_shared<Client>();
    c->BaseURL = withoutTrailingSlashes(std::move(baseURL));
    c->AuthProvider = std::make_shared<NoAuthProvider>();
    c->RetryOpts = DefaultRetryOptions();
    for (const auto& opt : options) {
        if (opt) opt(*c);
    }
    return c;
}

std::shared_ptr<Client> NewClientWithCredentials(std::string baseURL, std::string username, std::string password,
                                                 std::vector<Option> options) {
    // The URL is copied here because the client still needs it below.
    auto login = NewUsernamePasswordProvider(baseURL, std::move(username), std::move(password), nullptr);
    std::vector<Option> all;
    all.reserve(options.size() + 1);
    // The login provider goes in first, so a WithAuthProvider among the caller's options replaces
    // it.
    all.push_back(WithAuthProvider(std::move(login)));
    for (auto& opt : options) all.push_back(std::move(opt));
    return NewClient(std::move(baseURL), std::move(all));
}

std::shared_ptr<http::Transport> Client::getTransport() const {
    // The lock covers both the check and the creation: two threads making their first call
    // together would otherwise build two pools. The fields are read at that moment, so changing
    // them later does not reach the transport.
    std::lock_guard lock(transportMu_);
    if (!transport_) transport_ = http::NewTransport(RetryOpts, AuthProvider, QuietTransport ? nullptr : Logger);
    return transport_;
}

Result<http::Response> Client::post(const Context& ctx, std::string_view path, const http::JsonBody& body,
                                    std::string_view operation, http::BodySink* sink) const {
    // The status is not examined here: an answer handed back by the transport, 404 for example,
    // returns as a success and the caller judges it.
    auto transport = getTransport();
    std::string url = BaseURL;
    url += path;
    auto resp = transport->Call(ctx, "POST", url, &body, sink);
    // Every failure here came without an answer: marked, so that it is never taken for absence.
    if (!resp) return support::fail(support::unanswered(support::wrap(std::string(operation) + " failed", resp.error())));
    return resp;
}

// The ports name these, but nothing in the system calls them and the platform's
// endpoints for them are not part of the contract.
namespace {
support::Error notSupported(std::string_view operation) {
    return support::Error::make(std::string(operation) + " is not supported by the platform API client");
}
}  // namespace

Status Client::UpdateApp(const Context&, const std::string&, const domain::App*) {
    return support::fail(notSupported("UpdateApp"));
}
Status Client::RefreshAppInstance(const Context&, const std::string&, domain::AppInstanceKey) {
    return support::fail(notSupported("RefreshAppInstance"));
}
Status Client::UpdateAppInstance(const Context&, const std::string&, const domain::AppInstance*) {
    return support::fail(notSupported("UpdateAppInstance"));
}
Status Client::CreateCloudlet(const Context&, const std::string&, const domain::Cloudlet*) {
    return support::fail(notSupported("CreateCloudlet"));
}
Status Client::DeleteCloudlet(const Context&, const std::string&, domain::CloudletKey) {
    return support::fail(notSupported("DeleteCloudlet"));
}
Result<domain::Cloudlet> Client::ShowCloudlet(const Context&, const std::string&, domain::CloudletKey) {
    return support::fail(notSupported("ShowCloudlet"));
}
Result<std::vector<domain::Cloudlet>> Client::ShowCloudlets(const Context&, const std::string&, domain::CloudletKey) {
    return support::fail(notSupported("ShowCloudlets"));
}

}  // namespace orvane::platform
