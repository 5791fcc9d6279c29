// The app endpoints, and what both endpoint families share: the error of a failed answer
// and the reading of streamed answers.

#include <fmt/core.h>

#include "internal/adapters/driven/orvane/client.hpp"
#include "internal/adapters/driven/orvane/stream_show.hpp"
#include "internal/adapters/driven/orvane/streams.hpp"
#include "internal/core/domain/errors.hpp"

namespace orvane::platform {

namespace {

constexpr std::string_view createAppPath = "/api/v1/auth/ctrl/CreateApp";
constexpr std::string_view showAppPath = "/api/v1/auth/ctrl/ShowApp";
constexpr std::string_view deleteAppPath = "/api/v1/auth/ctrl/DeleteApp";

// Used by the show, stream and delete calls; CreateApp sends a full NewAppInput instead.
AppFilter appFilter(const std::string& region, const domain::AppKey& key) {
    AppFilter f;
    f.App.Key = toAPIAppKey(key);
    f.Region = region;
    return f;
}

}  // namespace

// Turns an answered failure into an APIError that callers can search for. For operation "ShowApp"
// and status 500 the first message reads "ShowApp failed with status 500", and the second is the
// body as ShownBody renders it.
support::Error handleErrorResponse(const http::Response& resp, std::string_view operation) {
    auto err = std::make_shared<APIError>();
    err->StatusCode = resp.StatusCode;
    err->Messages = {fmt::format("{} failed with status {}", operation, resp.StatusCode), http::ShownBody(resp)};
    // The answer's body as it came, unlike the rendering in Messages, so text meant for printing
    // belongs to Messages.
    err->Body = resp.Body;
    // The answer is not kept in the error, so this flag would be lost to callers if it were not
    // copied.
    err->AfterUnknownSend = resp.AfterUnknownSend;
    return support::Error(std::move(err));
}

// Reads a complete answer with a reader of its own, without the size limit that ShowApp sets.
Result<std::vector<App>> parseStreamingResponse(const http::Response& resp) {
    return detail::WireAppReader().read(resp);
}

// Also used by the instance conversions.
AppKey toAPIAppKey(const domain::AppKey& key) { return AppKey{key.Organization, key.Name, key.Version}; }
domain::AppKey toDomainAppKey(const AppKey& key) { return domain::AppKey{key.Organization, key.Name, key.Version}; }

// Keeps the order of the rules; no rules give an empty vector. The upper port comes first in the
// braces, so ports 80 to 443 are written as 443, 80. Swapping the two would still compile.
std::vector<SecurityRule> toAPISecurityRules(const std::vector<domain::SecurityRule>& rules) {
    std::vector<SecurityRule> out;
    out.reserve(rules.size());
    for (const auto& r : rules) out.push_back(SecurityRule{r.PortRangeMax, r.PortRangeMin, r.Protocol, r.RemoteCIDR});
    return out;
}

std::vector<domain::SecurityRule> ToDomainSecurityRules(const std::vector<SecurityRule>& rules) {
    std::vector<domain::SecurityRule> out;
    out.reserve(rules.size());
    for (const auto& r : rules)
        out.push_back(domain::SecurityRule{r.PortRangeMax, r.PortRangeMin, r.Protocol, r.RemoteCIDR});
    return out;
}

// Copies throughout, because CreateApp still reads the domain app's key for its log line after the
// request. A field left out here is silently not sent.
App toAPIApp(const domain::App& app) {
    App a;
    a.Key = toAPIAppKey(app.Key);
    a.Deployment = app.Deployment;
    a.ImageType = app.ImageType;
    a.ImagePath = app.ImagePath;
    a.AllowServerless = app.AllowServerless;
    a.DefaultFlavor.Name = app.DefaultFlavor.Name;
    a.ServerlessConfig = app.ServerlessConfig;
    a.DeploymentGenerator = app.DeploymentGenerator;
    a.DeploymentManifest = app.DeploymentManifest;
    a.RequiredOutboundConnections = toAPISecurityRules(app.RequiredOutboundConnections);
    a.Fields = app.Fields;
    return a;
}

// Works on a copy so that the caller's record survives. Passing the copy as an rvalue is what
// reaches the other overload; as a plain lvalue it would come back here and recurse forever.
domain::App toDomainApp(const App& app) {
    App copy = app;
    return toDomainApp(std::move(copy));
}

// Takes the strings out of the wire record instead of copying them, which matters when an answer
// holds many records. The source is left with unspecified contents.
domain::App toDomainApp(App&& app) {
    domain::App d;
    d.Key = domain::AppKey{std::move(app.Key.Organization), std::move(app.Key.Name), std::move(app.Key.Version)};
    d.Deployment = std::move(app.Deployment);
    d.ImageType = std::move(app.ImageType);
    d.ImagePath = std::move(app.ImagePath);
    d.AllowServerless = app.AllowServerless;
    d.DefaultFlavor.Name = std::move(app.DefaultFlavor.Name);
    d.ServerlessConfig = std::move(app.ServerlessConfig);
    d.DeploymentGenerator = std::move(app.DeploymentGenerator);
    d.DeploymentManifest = std::move(app.DeploymentManifest);
    // The wire list may be absent. An absent list and an empty one both become an empty domain
    // list, so the difference is gone after this step.
    if (app.RequiredOutboundConnections) {
        d.RequiredOutboundConnections.reserve(app.RequiredOutboundConnections->size());
        for (auto& r : *app.RequiredOutboundConnections)
            d.RequiredOutboundConnections.push_back(
                domain::SecurityRule{r.PortRangeMax, r.PortRangeMin, std::move(r.Protocol), std::move(r.RemoteCIDR)});
    }
    d.Fields = std::move(app.Fields);
    return d;
}

// Refuses a null app before building anything, then separates a request that got no answer from
// one that was answered with an error status.
Status Client::CreateApp(const Context& ctx, const std::string& region, const domain::App* app) {
    if (!app) return support::fail("CreateApp failed: no app given");
    NewAppInput in;
    in.Region = region;
    in.App = toAPIApp(*app);
    // Nothing in a successful answer is used, so a body sink takes the place of a record reader.
    detail::DiscardedBody unread;
    auto resp = post(ctx, createAppPath, in, "CreateApp", &unread);
    if (!resp) return support::fail(resp.error());
    if (isErrorStatus(resp->StatusCode)) return support::fail(handleErrorResponse(*resp, "CreateApp"));
    logf("CreateApp: {}/{} version {} created successfully", app->Key.Organization, app->Key.Name, app->Key.Version);
    return {};
}

// Sends the key as a filter and takes the first record of the streamed answer. The outcomes are
// checked in a fixed order: no answer, 404, other error status, unreadable answer, no record,
// record.
Result<domain::App> Client::ShowApp(const Context& ctx, const std::string& region, domain::AppKey key) {
    auto filter = appFilter(region, key);
    detail::FirstRecordSink<App> first;
    detail::WireAppReader reader(first);
    // The bound fits a lookup of a single record; StreamApps sets none here, since its answer may
    // be a long list.
    reader.limitTo(detail::kMaxRecordAnswerBytes);
    auto resp = post(ctx, showAppPath, filter, "ShowApp", &reader);
    if (!resp) return support::fail(resp.error());
    // Captures key and region by reference, which holds because it is called before this method
    // returns.
    auto notFound = [&] {
        return support::fail(support::Error(domain::NewAppError(domain::ErrorCode::RESOURCE_NOT_FOUND, "ShowApp",
                                                                key, region, "application not found")));
    };
    if (resp->StatusCode == 404) return notFound();
    if (isErrorStatus(resp->StatusCode)) return support::fail(handleErrorResponse(*resp, "ShowApp"));
    // A parse failure wins even if a record has already been captured, so a damaged answer is not
    // returned as a good one.
    if (auto st = reader.end(); !st) return support::fail(support::wrap("ShowApp failed to parse response", st.error()));
    // A filter that matches nothing can be answered with a good status and no records, which means
    // the same as a 404 here.
    if (!first.first) return notFound();
    return toDomainApp(std::move(*first.first));
}

// Gives the caller's sink to a DomainAppReader and leaves the request, status and end-of-answer
// handling to streamShow, the path shared with StreamAppInstances.
Status Client::StreamApps(const Context& ctx, const std::string& region, domain::AppKey filterKey,
                          ports::RecordSink<domain::App>& sink) {
    detail::DomainAppReader reader(sink);
    return detail::streamShow(*this, ctx, showAppPath, appFilter(region, filterKey), "ShowApps", "apps", reader);
}

// Holds the whole list in memory; a caller that can handle one record at a time can use StreamApps
// instead.
Result<std::vector<domain::App>> Client::ShowApps(const Context& ctx, const std::string& region,
                                                  domain::AppKey filterKey) {
    ports::CollectingSink<domain::App> apps;
    if (auto st = StreamApps(ctx, region, std::move(filterKey), apps); !st) return support::fail(st.error());
    // Moves the vector out of the local collector; returning the member by name would copy every
    // record.
    return std::move(apps.records);
}

// The key is kept after the filter is built because the log line needs it.
Status Client::DeleteApp(const Context& ctx, const std::string& region, domain::AppKey key) {
    auto filter = appFilter(region, key);
    detail::DiscardedBody unread;
    auto resp = post(ctx, deleteAppPath, filter, "DeleteApp", &unread);
    if (!resp) return support::fail(resp.error());
    // A 404 passes as success: the app is absent, which is the state the caller asked for. Other
    // error statuses are reported.
    if (isErrorStatus(resp->StatusCode) && resp->StatusCode != 404) return support::fail(handleErrorResponse(*resp, "DeleteApp"));
    logf("DeleteApp: {}/{} version {} deleted successfully", key.Organization, key.Name, key.Version);
    return {};
}

}  // namespace orvane::platform
