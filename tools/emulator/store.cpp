#include "tools/emulator/store.hpp"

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

template <class Key>
std::vector<std::string> select(const std::map<std::string, std::map<Key, std::string>>& regions,
                                const std::string& region, const Key& filter) {
    std::vector<std::string> out;
    auto r = regions.find(region);
    if (r == regions.end()) return out;
    for (auto& [key, json] : r->second)
        if (matches(filter, key)) out.push_back(json);
    return out;
}

template <class Key>
bool erase(std::map<std::string, std::map<Key, std::string>>& regions, const std::string& region, const Key& key) {
    auto r = regions.find(region);
    return r != regions.end() && r->second.erase(key) == 1;
}

}  // namespace

bool Store::createApp(const std::string& region, const AppKey& key, std::string recordJson) {
    std::lock_guard lock(mu_);
    return apps_[region].try_emplace(key, std::move(recordJson)).second;
}

std::vector<std::string> Store::showApps(const std::string& region, const AppKey& filter) const {
    std::lock_guard lock(mu_);
    return select(apps_, region, filter);
}

bool Store::deleteApp(const std::string& region, const AppKey& key) {
    std::lock_guard lock(mu_);
    return erase(apps_, region, key);
}

bool Store::createInstance(const std::string& region, const InstanceKey& key, std::string recordJson) {
    std::lock_guard lock(mu_);
    return instances_[region].try_emplace(key, std::move(recordJson)).second;
}

std::vector<std::string> Store::showInstances(const std::string& region, const InstanceKey& filter) const {
    std::lock_guard lock(mu_);
    return select(instances_, region, filter);
}

bool Store::deleteInstance(const std::string& region, const InstanceKey& key) {
    std::lock_guard lock(mu_);
    return erase(instances_, region, key);
}

std::vector<Store::Held> Store::all() const {
    std::vector<Held> out;
    std::lock_guard lock(mu_);
    for (auto& [region, apps] : apps_)
        for (auto& [key, json] : apps) out.push_back({true, region, json});
    for (auto& [region, insts] : instances_)
        for (auto& [key, json] : insts) out.push_back({false, region, json});
    return out;
}

void Store::clear() {
    std::lock_guard lock(mu_);
    apps_.clear();
    instances_.clear();
}

}  // namespace orvane::emulator
