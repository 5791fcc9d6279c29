/*
 * Holds apps and their instances in memory by region, and works out from the caller's clock which
 * instances are ready. No timer flips an instance to ready: each carries the moment it becomes so,
 * and a read compares that with `now` to pick one of its two records. Alongside the records,
 * groups count ready instances per cloudlet and app and keep the lowest count seen. Creating or
 * deleting an instance updates its record and its group under the same lock, so the two agree.
 */
#include "tools/emulator/store.hpp"

#include <algorithm>

namespace orvane::emulator {
namespace {

bool fits(const std::string& filter, const std::string& value) { return filter.empty() || filter == value; }

bool matches(const AppKey& f, const AppKey& k) {
    return fits(f.organization, k.organization) && fits(f.name, k.name) && fits(f.version, k.version);
}

bool matches(const InstanceKey& f, const InstanceKey& k) {
    return fits(f.organization, k.organization) && fits(f.name, k.name) &&
           fits(f.cloudletOrganization, k.cloudletOrganization) && fits(f.cloudletName, k.cloudletName);
}

}  // namespace

// Entries are sorted by time, so the walk stops at the first later one. With times 5, 10, 10 and
// 20, `now` = 10 gives 3, since an instance is ready at its exact moment.
int Store::Group::ready(Clock::time_point now) const {
    int n = 0;
    for (auto it = readyAt.begin(); it != readyAt.end() && it->first <= now; ++it) ++n;
    return n;
}

// Between two calls the count can only grow (instances become ready, none stops being), so
// observing at every change and every read gives the true minimum of every observable moment.
void Store::observe(Group& g, Clock::time_point now) {
    int n = g.ready(now);
    // The minimum starts at the first count above zero, so the wait for a group's first ready
    // instance doesn't pin it to 0.
    if (!g.seenReady) {
        if (n == 0) return;
        g.seenReady = true;
        g.minReady = n;
    }
    g.minReady = std::min(g.minReady, n);
}

Store::GroupKey Store::groupOf(const std::string& region, const InstanceKey& key, const AppKey& app) {
    // The app's version is left out, so instances of versions 1 and 2 on one cloudlet count
    // together.
    return {region, key.cloudletOrganization, key.cloudletName, app.organization, app.name};
}

bool Store::createApp(const std::string& region, const AppKey& key, std::string recordJson) {
    std::lock_guard lock(mu_);
    return apps_[region].try_emplace(key, std::move(recordJson)).second;
}

std::vector<std::string> Store::showApps(const std::string& region, const AppKey& filter) const {
    std::vector<std::string> out;
    std::lock_guard lock(mu_);
    auto r = apps_.find(region);
    if (r == apps_.end()) return out;
    for (auto& [key, json] : r->second)
        if (matches(filter, key)) out.push_back(json);
    return out;
}

Store::DeleteApp Store::deleteApp(const std::string& region, const AppKey& key, std::vector<InstanceKey>& users) {
    std::lock_guard lock(mu_);
    auto r = apps_.find(region);
    if (r == apps_.end() || !r->second.contains(key)) return DeleteApp::NotFound;
    // Keys compare with the version, so an instance of version 2 doesn't hold version 1. `users`
    // must arrive empty, because any entry in it means InUse.
    if (auto held = instances_.find(region); held != instances_.end())
        for (auto& [k, inst] : held->second)
            if (inst.app == key) users.push_back(k);
    if (!users.empty()) return DeleteApp::InUse;
    r->second.erase(key);
    return DeleteApp::Deleted;
}

Store::CreateInstance Store::createInstance(const std::string& region, NewInstance n, Clock::time_point now) {
    std::lock_guard lock(mu_);
    auto r = apps_.find(region);
    if (r == apps_.end() || !r->second.contains(n.app)) return CreateInstance::NoApp;
    auto [it, fresh] = instances_[region].try_emplace(n.key);
    if (!fresh) return CreateInstance::Exists;
    it->second = Instance{n.app, std::move(n.pendingJson), std::move(n.readyJson), n.readyAt};
    Group& g = groups_[groupOf(region, n.key, n.app)];
    // Records the count before the newcomer joins. If one instance became ready unobserved and the
    // new one is ready at once, observing only afterwards would start the minimum at 2 instead of
    // 1.
    observe(g, now);
    g.readyAt.emplace(n.readyAt, n.key);
    observe(g, now);
    return CreateInstance::Created;
}

std::vector<std::string> Store::showInstances(const std::string& region, const InstanceKey& filter,
                                              Clock::time_point now) {
    std::vector<std::string> out;
    std::lock_guard lock(mu_);
    auto r = instances_.find(region);
    if (r == instances_.end()) return out;
    for (auto& [key, inst] : r->second) {
        if (!matches(filter, key)) continue;
        out.push_back(inst.readyAt <= now ? inst.readyJson : inst.pendingJson);
        observe(groups_[groupOf(region, key, inst.app)], now);
    }
    return out;
}

bool Store::deleteInstance(const std::string& region, const InstanceKey& key, Clock::time_point now) {
    std::lock_guard lock(mu_);
    auto r = instances_.find(region);
    if (r == instances_.end()) return false;
    auto it = r->second.find(key);
    if (it == r->second.end()) return false;
    Group& g = groups_[groupOf(region, key, it->second.app)];
    // Must precede the removal: a sole instance that became ready unobserved sets the minimum to 1
    // here, and the second call then lowers it to 0.
    observe(g, now);
    // Several instances can share a ready time, so the key picks out the right entry.
    auto [first, last] = g.readyAt.equal_range(it->second.readyAt);
    for (auto e = first; e != last; ++e)
        if (e->second == key) {
            g.readyAt.erase(e);
            break;
        }
    observe(g, now);
    // Comes last because the steps above read the group and ready time through `it`. The group
    // itself stays, even when empty, so availability still reports it.
    r->second.erase(it);
    return true;
}

std::vector<Store::Held> Store::all(Clock::time_point now) const {
    std::vector<Held> out;
    // One lock spans both loops, so each instance listed has its app listed before it.
    std::lock_guard lock(mu_);
    for (auto& [region, apps] : apps_)
        for (auto& [key, json] : apps) out.push_back({true, region, json});
    for (auto& [region, insts] : instances_)
        for (auto& [key, inst] : insts) out.push_back({false, region, inst.readyAt <= now ? inst.readyJson : inst.pendingJson});
    return out;
}

std::vector<Availability> Store::availability(Clock::time_point now) {
    std::vector<Availability> out;
    std::lock_guard lock(mu_);
    for (auto& [key, g] : groups_) {
        // Observing first keeps `minReady` from exceeding the `ready` count reported beside it.
        observe(g, now);
        auto& [region, corg, cname, aorg, aname] = key;
        out.push_back({region, corg, cname, aorg, aname, g.ready(now), g.minReady});
    }
    return out;
}

void Store::clear() {
    std::lock_guard lock(mu_);
    apps_.clear();
    instances_.clear();
    groups_.clear();
}

}  // namespace orvane::emulator
