#pragma once
// The platform API client: the implementation of the driven ports over the REST API.

#include <concepts>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "internal/adapters/driven/orvane/auth.hpp"
#include "internal/adapters/driven/orvane/types.hpp"
#include "internal/adapters/internal/http/body_sink.hpp"
#include "internal/adapters/internal/http/transport.hpp"
#include "internal/core/domain/types.hpp"
#include "internal/core/ports/driven/repositories.hpp"
#include "internal/support/logger.hpp"

namespace orvane::platform {

using http::RetryOptions;
using support::Logger;

// 3 repeats, 1 s, 30 s, factor 2.0, statuses 408, 429, 500, 502, 503, 504.
RetryOptions DefaultRetryOptions();

// Fixed once construction has returned; shared by reference between threads.
class Client final : public ports::AppRepository,
                     public ports::AppInstanceRepository,
                     public ports::CloudletRepository {
public:
    std::string BaseURL;
    std::shared_ptr<http::AuthProvider> AuthProvider;
    RetryOptions RetryOpts;
    std::shared_ptr<support::Logger> Logger;
    bool QuietTransport = false;  // the logger gets the client's lines, not the transport's

    // The client's one transport, made on first use from the fields above: its pool of
    // connections serves every call of the client's life, from any thread.
    std::shared_ptr<http::Transport> getTransport() const;
    // One endpoint call: a POST of body to BaseURL + path. The body of a successful answer
    // goes to sink when one is given. A failed call reads "<operation> failed: <cause>".
    Result<http::Response> post(const Context& ctx, std::string_view path, const http::JsonBody& body,
                                std::string_view operation, http::BodySink* sink = nullptr) const;

    template <class... Args>
    void logf(fmt::format_string<Args...> format, Args&&... args) const {
        if (Logger) Logger->Printf(fmt::format(format, std::forward<Args>(args)...));
    }

    Status CreateApp(const Context& ctx, const std::string& region, const domain::App* app) override;
    Status DeleteApp(const Context& ctx, const std::string& region, domain::AppKey key) override;
    Result<domain::App> ShowApp(const Context& ctx, const std::string& region, domain::AppKey key) override;
    Result<std::vector<domain::App>> ShowApps(const Context& ctx, const std::string& region,
                                              domain::AppKey filter) override;
    Status StreamApps(const Context& ctx, const std::string& region, domain::AppKey filter,
                      ports::RecordSink<domain::App>& sink) override;
    Status UpdateApp(const Context& ctx, const std::string& region, const domain::App* app) override;

    Status CreateAppInstance(const Context& ctx, const std::string& region, const domain::AppInstance* inst) override;
    Status DeleteAppInstance(const Context& ctx, const std::string& region, domain::AppInstanceKey key) override;
    Status RefreshAppInstance(const Context& ctx, const std::string& region, domain::AppInstanceKey key) override;
    Result<domain::AppInstance> ShowAppInstance(const Context& ctx, const std::string& region,
                                                domain::AppInstanceKey key) override;
    Result<std::vector<domain::AppInstance>> ShowAppInstances(const Context& ctx, const std::string& region,
                                                              domain::AppInstanceKey filter) override;
    Status StreamAppInstances(const Context& ctx, const std::string& region, domain::AppInstanceKey filter,
                              ports::RecordSink<domain::AppInstance>& sink) override;
    Status UpdateAppInstance(const Context& ctx, const std::string& region, const domain::AppInstance* inst) override;

    Status CreateCloudlet(const Context& ctx, const std::string& region, const domain::Cloudlet* c) override;
    Status DeleteCloudlet(const Context& ctx, const std::string& region, domain::CloudletKey key) override;
    Result<domain::Cloudlet> ShowCloudlet(const Context& ctx, const std::string& region,
                                          domain::CloudletKey key) override;
    Result<std::vector<domain::Cloudlet>> ShowCloudlets(const Context& ctx, const std::string& region,
                                                        domain::CloudletKey filter) override;

private:
    mutable std::mutex transportMu_;
    mutable std::shared_ptr<http::Transport> transport_;
};

using Option = std::function<void(Client&)>;

Option WithAuthProvider(std::shared_ptr<http::AuthProvider> provider);
Option WithLogger(std::shared_ptr<support::Logger> logger);
// Leaves out the transport's lines of each request (HTTP, BODY, [DEBUG], [ERR]).
Option WithQuietTransport();
// For tests and benchmarks only: the program always uses DefaultRetryOptions.
Option WithRetryOptions(RetryOptions opts);

std::shared_ptr<Client> NewClient(std::string baseURL, std::vector<Option> options = {});
std::shared_ptr<Client> NewClientWithCredentials(std::string baseURL, std::string username, std::string password,
                                                 std::vector<Option> options = {});

template <class... Opts>
    requires(sizeof...(Opts) > 0 && (std::convertible_to<Opts, Option> && ...))
std::shared_ptr<Client> NewClient(std::string baseURL, Opts&&... options) {
    return NewClient(std::move(baseURL), std::vector<Option>{Option(std::forward<Opts>(options))...});
}

template <class... Opts>
    requires(sizeof...(Opts) > 0 && (std::convertible_to<Opts, Option> && ...))
std::shared_ptr<Client> NewClientWithCredentials(std::string baseURL, std::string username, std::string password,
                                                 Opts&&... options) {
    return NewClientWithCredentials(std::move(baseURL), std::move(username), std::move(password),
                                    std::vector<Option>{Option(std::forward<Opts>(options))...});
}

// Between domain and wire records; total, never failing. The && forms move the texts.
App toAPIApp(const domain::App& app);
domain::App toDomainApp(const App& app);
domain::App toDomainApp(App&& app);
AppKey toAPIAppKey(const domain::AppKey& key);
domain::AppKey toDomainAppKey(const AppKey& key);
std::vector<SecurityRule> toAPISecurityRules(const std::vector<domain::SecurityRule>& rules);
std::vector<domain::SecurityRule> ToDomainSecurityRules(const std::vector<SecurityRule>& rules);
AppInstance ToAPIAppInstance(const domain::AppInstance& inst);
domain::AppInstance toDomainAppInstance(const AppInstance& inst);
domain::AppInstance toDomainAppInstance(AppInstance&& inst);
AppInstanceKey toAPIAppInstanceKey(const domain::AppInstanceKey& key);
domain::AppInstanceKey toDomainAppInstanceKey(const AppInstanceKey& key);

// The APIError of an answer with an error status.
support::Error handleErrorResponse(const http::Response& resp, std::string_view operation);

// The records of a streamed answer; an APIError when it carries message entries.
Result<std::vector<App>> parseStreamingResponse(const http::Response& resp);
Result<std::vector<AppInstance>> parseStreamingAppInstanceResponse(const http::Response& resp);

}  // namespace orvane::platform
