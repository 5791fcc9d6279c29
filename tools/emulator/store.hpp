#pragma once
// The platform's records, per region, kept in memory; safe for concurrent calls.

#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace orvane::emulator {

struct AppKey {
    std::string organization, name, version;
    auto operator<=>(const AppKey&) const = default;
};

struct InstanceKey {
    std::string organization, name, cloudletOrganization, cloudletName;
    auto operator<=>(const InstanceKey&) const = default;
};

class Store {
public:
    // false when the key exists already.
    bool createApp(const std::string& region, const AppKey& key, std::string recordJson);
    // The JSON texts of every app matching the filter (an empty field matches all), by key.
    std::vector<std::string> showApps(const std::string& region, const AppKey& filter) const;
    // false when there is no app of exactly this key.
    bool deleteApp(const std::string& region, const AppKey& key);

    bool createInstance(const std::string& region, const InstanceKey& key, std::string recordJson);
    std::vector<std::string> showInstances(const std::string& region, const InstanceKey& filter) const;
    bool deleteInstance(const std::string& region, const InstanceKey& key);

    // Every record held, apps first, each kind by region and then by key.
    struct Held {
        bool isApp = false;
        std::string region;
        std::string recordJson;
    };
    std::vector<Held> all() const;

    void clear();

private:
    mutable std::mutex mu_;
    std::map<std::string, std::map<AppKey, std::string>> apps_;
    std::map<std::string, std::map<InstanceKey, std::string>> instances_;
};

}  // namespace orvane::emulator
