#pragma once
// The platform's wire records, their JSON form, the reading of answer entries and the
// error of a failed answer. Same names as the domain records, distinct types.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/adapters/internal/http/transport.hpp"
#include "internal/support/answered_error.hpp"
#include "internal/support/error.hpp"
#include "internal/support/json_writer.hpp"
#include "internal/support/value.hpp"

namespace orvane::platform {

using support::Result;

// The server's message, embedded in App and AppInstance: its member sits in the
// enclosing object itself.
struct msg {
    std::string Message;
    const std::string& GetMessage() const { return Message; }
    bool operator==(const msg&) const = default;
};

struct AppKey {
    std::string Organization;
    std::string Name;
    std::string Version;
    bool operator==(const AppKey&) const = default;
};

struct Flavor {
    std::string Name;
    bool operator==(const Flavor&) const = default;
};

struct SecurityRule {
    std::int64_t PortRangeMax = 0;
    std::int64_t PortRangeMin = 0;
    std::string Protocol;
    std::string RemoteCIDR;
    bool operator==(const SecurityRule&) const = default;
};

struct App : msg {
    AppKey Key;
    std::string Deployment;
    std::string ImageType;
    std::string ImagePath;
    bool AllowServerless = false;
    Flavor DefaultFlavor;
    std::optional<support::Value> ServerlessConfig;
    std::string DeploymentGenerator;
    std::string DeploymentManifest;
    // Absent (null) in filters; always present, possibly empty, in an app to create.
    std::optional<std::vector<SecurityRule>> RequiredOutboundConnections;
    std::vector<std::string> Fields;
    bool operator==(const App&) const = default;
};

struct CloudletKey {
    std::string Organization;
    std::string Name;
    bool operator==(const CloudletKey&) const = default;
};

struct AppInstanceKey {
    std::string Organization;
    std::string Name;
    platform::CloudletKey CloudletKey;
    bool operator==(const AppInstanceKey&) const = default;
};

struct AppInstance : msg {
    AppInstanceKey Key;
    platform::AppKey AppKey;
    platform::Flavor Flavor;
    std::string State;
    std::string PowerState;
    std::vector<std::string> Fields;
    bool operator==(const AppInstance&) const = default;
};

void writeJson(support::JsonWriter& w, const AppKey& v);
void writeJson(support::JsonWriter& w, const Flavor& v);
void writeJson(support::JsonWriter& w, const SecurityRule& v);
void writeJson(support::JsonWriter& w, const App& v);
void writeJson(support::JsonWriter& w, const CloudletKey& v);
void writeJson(support::JsonWriter& w, const AppInstanceKey& v);
void writeJson(support::JsonWriter& w, const AppInstance& v);

template <class T>
std::string toJson(const T& v) {
    support::JsonWriter w;
    writeJson(w, v);
    return w.take();
}

// Request bodies. Region comes first in the create bodies and last in the filters.
struct NewAppInput final : http::JsonBody {
    std::string Region;
    platform::App App;
    void WriteJson(support::JsonWriter& w) const override;
};

struct AppFilter final : http::JsonBody {
    platform::App App;
    std::string Region;
    void WriteJson(support::JsonWriter& w) const override;
};

struct NewAppInstanceInput final : http::JsonBody {
    std::string Region;
    platform::AppInstance AppInstance;
    void WriteJson(support::JsonWriter& w) const override;
};

struct AppInstanceFilter final : http::JsonBody {
    platform::AppInstance AppInstance;
    std::string Region;
    void WriteJson(support::JsonWriter& w) const override;
};

// One entry of a streamed answer; only read.
template <class T>
struct Response {
    T Data;
    bool HasData() const { return Data.Message.empty(); }
    bool IsMessage() const { return !HasData(); }
};

// Decode one entry given alone by the reading rules: an object or null; unknown members
// ignored; names matched exactly, else without regard to case; strict types.
Result<Response<App>> decodeAppResponse(std::string_view raw);
Result<Response<AppInstance>> decodeAppInstanceResponse(std::string_view raw);

// Whether an answer's status makes it an error answer: 400 or more, and every 3xx, since the
// transport follows only the redirects that keep the request (so a redirect that reaches
// here was not followed, and the call was not carried out).
constexpr bool isErrorStatus(long status) { return status >= 300; }

// The error of a failed answer. Its text is "API error: " and the record as JSON.
class APIError final : public support::ErrorNode, public support::AnsweredError {
public:
    std::int64_t StatusCode = 0;
    std::string Code;
    std::vector<std::string> Messages;
    std::string Body;               // never written
    bool AfterUnknownSend = false;  // never written; see http::Response

    std::string text() const override;
    long answerStatus() const override { return static_cast<long>(StatusCode); }
    bool afterUnknownSend() const override { return AfterUnknownSend; }
};

}  // namespace orvane::platform
