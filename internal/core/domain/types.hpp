/*
 * Plain value structs: keys, the records that hold them, and small parts such as flavor and
 * location. Brace lists fill members by position, so reordering them changes what existing
 * initialisers mean as well as the text. Equality compares member by member; nothing here checks
 * values, so blank keys and zero ports can exist.
 */
#pragma once
// The platform's records as the core sees them. Field order matters: it is the order
// in which records are shown.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/support/value.hpp"

namespace orvane::domain {

struct AppKey {
    std::string Organization;
    std::string Name;
    std::string Version;
    bool operator==(const AppKey&) const = default;
};

struct CloudletKey {
    std::string Organization;
    std::string Name;
    bool operator==(const CloudletKey&) const = default;
};

struct AppInstanceKey {
    std::string Organization;
    std::string Name;
    // The type is qualified because the member takes the same name, which hides the type inside
    // the struct.
    domain::CloudletKey CloudletKey;
    bool operator==(const AppInstanceKey&) const = default;
};

struct Flavor {
    std::string Name;
    bool operator==(const Flavor&) const = default;
};

struct Location {
    double Latitude = 0;
    double Longitude = 0;
    // Exact floating-point comparison: a NaN coordinate makes a location unequal even to itself.
    bool operator==(const Location&) const = default;
};

// The maximum port comes before the minimum port.
struct SecurityRule {
    std::int64_t PortRangeMax = 0;
    std::int64_t PortRangeMin = 0;
    std::string Protocol;
    std::string RemoteCIDR;
    bool operator==(const SecurityRule&) const = default;
};

struct App {
    AppKey Key;
    std::string Deployment;
    std::string ImageType;
    std::string ImagePath;
    bool AllowServerless = false;
    Flavor DefaultFlavor;
    // An absent config and a present default Value both print as <nil>, yet they compare unequal.
    std::optional<support::Value> ServerlessConfig;  // absent unless set
    std::string DeploymentGenerator;
    std::string DeploymentManifest;
    std::vector<SecurityRule> RequiredOutboundConnections;
    // Order counts in equality, so a, b and b, a differ.
    std::vector<std::string> Fields;
    bool operator==(const App&) const = default;
};

struct AppInstance {
    AppInstanceKey Key;
    domain::AppKey AppKey;
    domain::Flavor Flavor;
    std::string State;
    std::string PowerState;
    std::vector<std::string> Fields;
    bool operator==(const AppInstance&) const = default;
};

struct Cloudlet {
    CloudletKey Key;
    domain::Location Location;
    std::string IpSupport;
    std::int32_t NumDynamicIps = 0;
    std::string State;
    domain::Flavor Flavor;
    std::string PhysicalName;
    std::string Region;
    std::string NotifySrvAddr;
    bool operator==(const Cloudlet&) const = default;
};

}  // namespace orvane::domain
