// The JSON form of the wire records and request bodies, members in their fixed order.

#include "internal/adapters/driven/orvane/types.hpp"

namespace orvane::platform {

using support::JsonWriter;

namespace {

// Writes the member even when s is empty, as "name":"". Use memberIfSet where an empty text has to
// mean that the member is absent.
void member(JsonWriter& w, std::string_view name, const std::string& s) { w.key(name).string(s); }
void memberIfSet(JsonWriter& w, std::string_view name, const std::string& s) {
    if (!s.empty()) w.key(name).string(s);
}

// A request body: the region and the record named name, the region first when asked.
template <class R>
void writeBody(JsonWriter& w, bool regionFirst, const std::string& region, std::string_view name, const R& record) {
    // Exactly one of the two region lines below runs, so the region is written once, even when
    // empty. For the name "app" the body is {"region":…,"app":{…}} with regionFirst and
    // {"app":{…},"region":…} without it.
    w.beginObject();
    if (regionFirst) member(w, "region", region);
    w.key(name);
    writeJson(w, record);
    if (!regionFirst) member(w, "region", region);
    w.endObject();
}

}  // namespace

// Only the organization is written unconditionally. A key holding just the organization acme gives
// {"organization":"acme"}, so a filter built from it carries no empty name or version.
void writeJson(JsonWriter& w, const AppKey& v) {
    w.beginObject();
    member(w, "organization", v.Organization);
    memberIfSet(w, "name", v.Name);
    memberIfSet(w, "version", v.Version);
    w.endObject();
}

// An unset flavor still yields an object, {"name":""}, because the name is not left out when
// empty.
void writeJson(JsonWriter& w, const Flavor& v) {
    w.beginObject();
    member(w, "name", v.Name);
    w.endObject();
}

void writeJson(JsonWriter& w, const SecurityRule& v) {
    w.beginObject();
    w.key("port_range_max").integer(v.PortRangeMax);
    w.key("port_range_min").integer(v.PortRangeMin);
    member(w, "protocol", v.Protocol);
    member(w, "remote_cidr", v.RemoteCIDR);
    w.endObject();
}

void writeJson(JsonWriter& w, const App& v) {
    w.beginObject();
    memberIfSet(w, "message", v.Message);
    w.key("key");
    writeJson(w, v.Key);
    memberIfSet(w, "deployment", v.Deployment);
    memberIfSet(w, "image_type", v.ImageType);
    memberIfSet(w, "image_path", v.ImagePath);
    // Written only when true, so a record holding false looks the same on the wire as one that
    // never set it.
    if (v.AllowServerless) w.key("allow_serverless").boolean(true);
    // This member is in camel case, unlike its neighbours. The spelling is part of the wire form
    // and must not be aligned with the others.
    w.key("defaultFlavor");
    writeJson(w, v.DefaultFlavor);
    // A null value is no value: it is left out like an absent one.
    if (v.ServerlessConfig && !std::holds_alternative<std::nullptr_t>(v.ServerlessConfig->v))
        w.key("serverless_config").value(*v.ServerlessConfig);
    memberIfSet(w, "deployment_generator", v.DeploymentGenerator);
    memberIfSet(w, "deployment_manifest", v.DeploymentManifest);
    // The key is written before the branch, so each branch must supply exactly one value. No list
    // gives null, an empty list gives [], and a filled one gives an array of rule objects; the
    // first two stay distinct.
    w.key("required_outbound_connections");
    if (!v.RequiredOutboundConnections) {
        w.null();
    } else {
        w.beginArray();
        for (const auto& r : *v.RequiredOutboundConnections) writeJson(w, r);
        w.endArray();
    }
    if (!v.Fields.empty()) w.key("fields").stringList(v.Fields);
    w.endObject();
}

// Unlike an AppKey, both members are written even when empty.
void writeJson(JsonWriter& w, const CloudletKey& v) {
    w.beginObject();
    member(w, "organization", v.Organization);
    member(w, "name", v.Name);
    w.endObject();
}

void writeJson(JsonWriter& w, const AppInstanceKey& v) {
    w.beginObject();
    member(w, "organization", v.Organization);
    member(w, "name", v.Name);
    w.key("cloudlet_key");
    writeJson(w, v.CloudletKey);
    w.endObject();
}

void writeJson(JsonWriter& w, const AppInstance& v) {
    w.beginObject();
    memberIfSet(w, "message", v.Message);
    w.key("key");
    writeJson(w, v.Key);
    w.key("app_key");
    // Goes through the AppKey overload, so an empty name or version is left out here, while the
    // instance's own key above keeps its empty members.
    writeJson(w, v.AppKey);
    w.key("flavor");
    writeJson(w, v.Flavor);
    memberIfSet(w, "state", v.State);
    memberIfSet(w, "power_state", v.PowerState);
    if (!v.Fields.empty()) w.key("fields").stringList(v.Fields);
    w.endObject();
}

void NewAppInput::WriteJson(JsonWriter& w) const { writeBody(w, true, Region, "app", App); }
// Filters share the record writer with the create bodies and differ from them only in putting the
// region last.
void AppFilter::WriteJson(JsonWriter& w) const { writeBody(w, false, Region, "app", App); }
void NewAppInstanceInput::WriteJson(JsonWriter& w) const { writeBody(w, true, Region, "appinst", AppInstance); }
void AppInstanceFilter::WriteJson(JsonWriter& w) const { writeBody(w, false, Region, "appinst", AppInstance); }

}  // namespace orvane::platform
