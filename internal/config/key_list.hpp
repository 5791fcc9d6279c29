#pragma once
// The keys of one mapping, so that a repeated key can be refused. They are sorted once the
// mapping has ended: that costs n log n whatever the keys, where a hash set can be driven
// quadratic by keys chosen to collide.

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "internal/config/yaml_events.hpp"

namespace orvane::config {

class KeyList {
public:
    struct Repeat {
        std::string key;
        yaml::Mark first;
        yaml::Mark again;
    };

    void add(std::string key, yaml::Mark mark) { keys_.push_back({std::move(key), mark}); }

    // The key whose second appearance comes first in the mapping, if any key appears twice.
    std::optional<Repeat> firstRepeat() const {
        std::vector<std::uint32_t> order(keys_.size());
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return keys_[a].key < keys_[b].key; });
        std::optional<std::pair<std::uint32_t, std::uint32_t>> best;  // first and second appearance
        for (size_t i = 1; i < order.size(); ++i) {
            if (keys_[order[i]].key != keys_[order[i - 1]].key) continue;
            bool secondOfGroup = i < 2 || keys_[order[i - 2]].key != keys_[order[i]].key;
            if (secondOfGroup && (!best || order[i] < best->second)) best = {{order[i - 1], order[i]}};
        }
        if (!best) return std::nullopt;
        return Repeat{keys_[best->first].key, keys_[best->first].mark, keys_[best->second].mark};
    }

private:
    struct Entry {
        std::string key;
        yaml::Mark mark;
    };
    std::vector<Entry> keys_;
};

}  // namespace orvane::config
