#pragma once
// The platform's records, per region, kept in memory; safe for concurrent calls. It refuses
// what the platform refuses (an instance of an app its region does not hold, an app deleted
// while it has instances) and keeps, per cloudlet and app, how many instances were ready.

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace orvane::emulator {

using Clock = std::chrono::steady_clock;

struct AppKey {
    std::string organization, name, version;
    auto operator<=>(const AppKey&) const = default;
};

struct InstanceKey {
    std::string organization, name, cloudletOrganization, cloudletName;
    auto operator<=>(const InstanceKey&) const = default;
};

// An instance to be held: its record as shown before and after it is ready.
struct NewInstance {
    InstanceKey key;
    AppKey app;
    std::string pendingJson;  // while not ready ("Creating", or the state a fault fixed)
    std::string readyJson;
    Clock::time_point readyAt;  // time_point::max(): never
};

// Per region, cloudlet and app (any version): instances ready now, and the fewest ready at any
// moment since one first was (0 while none has been).
struct Availability {
    std::string region, cloudletOrganization, cloudletName, appOrganization, appName;
    int ready = 0;
    int minReady = 0;
};

class Store {
public:
    // false when the key exists already.
    bool createApp(const std::string& region, const AppKey& key, std::string recordJson);
    // The JSON texts of every app matching the filter (an empty field matches all), by key.
    std::vector<std::string> showApps(const std::string& region, const AppKey& filter) const;

    enum class DeleteApp {
        Deleted,
        NotFound,
        InUse
    };
    // InUse: the instances of the app in its region are listed in `users` and nothing changes.
    DeleteApp deleteApp(const std::string& region, const AppKey& key, std::vector<InstanceKey>& users);

    enum class CreateInstance {
        Created,
        Exists,
        NoApp
    };
    CreateInstance createInstance(const std::string& region, NewInstance instance, Clock::time_point now);
    // Each record as it reads at `now`.
    std::vector<std::string> showInstances(const std::string& region, const InstanceKey& filter, Clock::time_point now);
    bool deleteInstance(const std::string& region, const InstanceKey& key, Clock::time_point now);

    // Every record held, apps first, each kind by region and then by key, instances as at `now`.
    struct Held {
        bool isApp = false;
        std::string region;
        std::string recordJson;
    };
    std::vector<Held> all(Clock::time_point now) const;

    // Every cloudlet and app that held an instance since the last clear, as at `now`.
    std::vector<Availability> availability(Clock::time_point now);

    void clear();

private:
    struct Instance {
        AppKey app;
        std::string pendingJson, readyJson;
        Clock::time_point readyAt;
    };
    using GroupKey = std::tuple<std::string, std::string, std::string, std::string, std::string>;
    struct Group {
        std::multimap<Clock::time_point, InstanceKey> readyAt;  // the group's live instances
        bool seenReady = false;
        int minReady = 0;
        int ready(Clock::time_point now) const;
    };
    static GroupKey groupOf(const std::string& region, const InstanceKey& key, const AppKey& app);
    // Brings the group's minimum up to `now`; every change and read of readiness passes here.
    static void observe(Group& g, Clock::time_point now);

    mutable std::mutex mu_;
    std::map<std::string, std::map<AppKey, std::string>> apps_;
    std::map<std::string, std::map<InstanceKey, Instance>> instances_;
    std::map<GroupKey, Group> groups_;
};

}  // namespace orvane::emulator
