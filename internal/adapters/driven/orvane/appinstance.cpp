// The app-instance endpoints, which follow the frame of the app endpoints.

#include "internal/adapters/driven/orvane/client.hpp"
#include "internal/adapters/driven/orvane/stream_show.hpp"
#include "internal/adapters/driven/orvane/streams.hpp"
#include "internal/core/domain/errors.hpp"

namespace orvane::platform {

namespace {

constexpr std::string_view createInstancePath = "/api/v1/auth/ctrl/CreateAppInst";
// ShowAppInstance and StreamAppInstances both post here with the same filter; they differ in how
// the answer is read.
constexpr std::string_view showInstancePath = "/api/v1/auth/ctrl/ShowAppInst";
constexpr std::string_view deleteInstancePath = "/api/v1/auth/ctrl/DeleteAppInst";

// The show, stream and delete calls send this same shape, with the key parts copied as given.
AppInstanceFilter instanceFilter(const std::string& region, const domain::AppInstanceKey& key) {
    AppInstanceFilter f;
    f.AppInstance.Key = toAPIAppInstanceKey(key);
    f.Region = region;
    return f;
}

}  // namespace

// Takes an answer that is already held in full. ShowAppInstance instead gives its reader to post
// and asks reader.end() for the outcome.
Result<std::vector<AppInstance>> parseStreamingAppInstanceResponse(const http::Response& resp) {
    return detail::WireAppInstanceReader().read(resp);
}

// The braces fill members by position, and both parts are strings, so swapping Organization and
// Name would still compile and address another instance.
AppInstanceKey toAPIAppInstanceKey(const domain::AppInstanceKey& key) {
    return AppInstanceKey{key.Organization, key.Name, CloudletKey{key.CloudletKey.Organization, key.CloudletKey.Name}};
}

domain::AppInstanceKey toDomainAppInstanceKey(const AppInstanceKey& key) {
    return domain::AppInstanceKey{key.Organization, key.Name,
                                  domain::CloudletKey{key.CloudletKey.Organization, key.CloudletKey.Name}};
}

// A field that is not named here is not sent by CreateAppInstance. The argument is copied from,
// not moved, because CreateAppInstance still logs its key afterwards.
AppInstance ToAPIAppInstance(const domain::AppInstance& inst) {
    AppInstance a;
    a.Key = toAPIAppInstanceKey(inst.Key);
    a.AppKey = toAPIAppKey(inst.AppKey);
    a.Flavor.Name = inst.Flavor.Name;
    a.State = inst.State;
    a.PowerState = inst.PowerState;
    a.Fields = inst.Fields;
    return a;
}

// Copies once and hands over to the rvalue overload, so the field list stands in one place. The
// std::move selects that overload; without it this function would call itself without end.
domain::AppInstance toDomainAppInstance(const AppInstance& inst) {
    AppInstance copy = inst;
    return toDomainAppInstance(std::move(copy));
}

// Empties the wire record into the domain one, so the source must not be read afterwards except to
// assign or destroy it.
domain::AppInstance toDomainAppInstance(AppInstance&& inst) {
    domain::AppInstance d;
    d.Key = domain::AppInstanceKey{
        std::move(inst.Key.Organization), std::move(inst.Key.Name),
        domain::CloudletKey{std::move(inst.Key.CloudletKey.Organization), std::move(inst.Key.CloudletKey.Name)}};
    d.AppKey = domain::AppKey{std::move(inst.AppKey.Organization), std::move(inst.AppKey.Name),
                              std::move(inst.AppKey.Version)};
    d.Flavor.Name = std::move(inst.Flavor.Name);
    d.State = std::move(inst.State);
    d.PowerState = std::move(inst.PowerState);
    d.Fields = std::move(inst.Fields);
    return d;
}

// A null instance is refused before any request is built. After that, a missing answer passes on
// post's error, while an answer with an error status becomes an error built from that answer.
Status Client::CreateAppInstance(const Context& ctx, const std::string& region, const domain::AppInstance* inst) {
    if (!inst) return support::fail("CreateAppInstance failed: no app instance given");
    NewAppInstanceInput in;
    in.Region = region;
    in.AppInstance = ToAPIAppInstance(*inst);
    // Success is judged by the status alone; nothing here looks at the body of a successful
    // answer.
    detail::DiscardedBody unread;
    auto resp = post(ctx, createInstancePath, in, "CreateAppInstance", &unread);
    if (!resp) return support::fail(resp.error());
    if (isErrorStatus(resp->StatusCode)) return support::fail(handleErrorResponse(*resp, "CreateAppInstance"));
    logf("CreateAppInstance: {}/{} created successfully", inst->Key.Organization, inst->Key.Name);
    return {};
}

Result<domain::AppInstance> Client::ShowAppInstance(const Context& ctx, const std::string& region,
                                                    domain::AppInstanceKey key) {
    auto filter = instanceFilter(region, key);
    // Declared before the reader that is given it, so it is destroyed after that reader.
    detail::FirstRecordSink<AppInstance> first;
    detail::WireAppInstanceReader reader(first);
    // Has to be set before post, which receives the reader.
    reader.limitTo(detail::kMaxRecordAnswerBytes);
    auto resp = post(ctx, showInstancePath, filter, "ShowAppInstance", &reader);
    if (!resp) return support::fail(resp.error());
    // Shared by the two ways an instance can be missing: a 404, and a good answer that holds no
    // record.
    auto notFound = [&] {
        return support::fail(support::Error(domain::NewInstanceError(
            domain::ErrorCode::RESOURCE_NOT_FOUND, "ShowAppInstance", key, region, "app instance not found")));
    };
    // Tested ahead of the general status check so that a 404 gives RESOURCE_NOT_FOUND instead of
    // the error made by handleErrorResponse.
    if (resp->StatusCode == 404) return notFound();
    if (isErrorStatus(resp->StatusCode)) return support::fail(handleErrorResponse(*resp, "ShowAppInstance"));
    // Asked before looking at the record: a broken answer without a record would otherwise pass
    // for "not found", and one that broke after its first record would pass for a success.
    if (auto st = reader.end(); !st)
        return support::fail(support::wrap("ShowAppInstance failed to parse response", st.error()));
    if (!first.first) return notFound();
    return toDomainAppInstance(std::move(*first.first));
}

// Records go to the caller's sink through a reader that lives just for this call. Errors carry the
// plural operation name also when this method is called directly.
Status Client::StreamAppInstances(const Context& ctx, const std::string& region, domain::AppInstanceKey filterKey,
                                  ports::RecordSink<domain::AppInstance>& sink) {
    detail::DomainAppInstanceReader reader(sink);
    return detail::streamShow(*this, ctx, showInstancePath, instanceFilter(region, filterKey), "ShowAppInstances",
                              "app instances", reader);
}

// Runs the streaming call into a local collector. On failure the records gathered so far are
// dropped with it, so the caller gets the full list or an error.
Result<std::vector<domain::AppInstance>> Client::ShowAppInstances(const Context& ctx, const std::string& region,
                                                                  domain::AppInstanceKey filterKey) {
    ports::CollectingSink<domain::AppInstance> insts;
    if (auto st = StreamAppInstances(ctx, region, std::move(filterKey), insts); !st) return support::fail(st.error());
    // A member of a local is not moved implicitly on return; without std::move the whole list
    // would be copied.
    return std::move(insts.records);
}

// A 404 counts as success, so deleting an instance that is already gone, or repeating a delete,
// returns no error.
Status Client::DeleteAppInstance(const Context& ctx, const std::string& region, domain::AppInstanceKey key) {
    auto filter = instanceFilter(region, key);
    detail::DiscardedBody unread;
    auto resp = post(ctx, deleteInstancePath, filter, "DeleteAppInstance", &unread);
    if (!resp) return support::fail(resp.error());
    if (isErrorStatus(resp->StatusCode) && resp->StatusCode != 404)
        return support::fail(handleErrorResponse(*resp, "DeleteAppInstance"));
    logf("DeleteAppInstance: {}/{} deleted successfully", key.Organization, key.Name);
    return {};
}

}  // namespace orvane::platform
