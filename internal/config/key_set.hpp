#pragma once
// The keys met so far in one mapping, so that a repeated key can be refused. Open addressing
// keeps a mapping of millions of keys fast; node-based sets spend most of their time in malloc.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::config {

class KeySet {
public:
    // Adds key, first met at line; if it was met before, returns that line instead.
    std::optional<std::size_t> insert(std::string key, std::size_t line) {
        if ((entries_.size() + 1) * 2 > slots_.size()) grow();
        const std::size_t hash = std::hash<std::string_view>{}(key);
        std::size_t slot = find(key, hash);
        if (slots_[slot] != kFree) return entries_[slots_[slot] & kIndex].line;
        slots_[slot] = tagOf(hash) | entries_.size();
        entries_.push_back({std::move(key), line, hash});
        return std::nullopt;
    }
    // The key added last; valid until the next insert.
    std::string_view last() const { return entries_.back().key; }

private:
    // A slot holds the entry's index and, above it, the high bits of the key's hash, so that
    // most probes are settled without touching the entry.
    static constexpr std::uint64_t kFree = UINT64_MAX;
    static constexpr std::uint64_t kIndex = 0xFFFFFFFF;
    static std::uint64_t tagOf(std::size_t hash) { return (static_cast<std::uint64_t>(hash) >> 32) << 32; }

    struct Entry {
        std::string key;
        std::size_t line;
        std::size_t hash;
    };

    std::size_t find(std::string_view key, std::size_t hash) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = hash & mask;
        for (; slots_[slot] != kFree; slot = (slot + 1) & mask) {
            if ((slots_[slot] & ~kIndex) == tagOf(hash) && entries_[slots_[slot] & kIndex].key == key) break;
        }
        return slot;
    }

    void grow() {
        slots_.assign(slots_.empty() ? 16 : slots_.size() * 2, kFree);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            std::size_t slot = entries_[i].hash & mask;
            while (slots_[slot] != kFree) slot = (slot + 1) & mask;
            slots_[slot] = tagOf(entries_[i].hash) | i;
        }
    }

    std::vector<Entry> entries_;
    std::vector<std::uint64_t> slots_;
};

}  // namespace orvane::config
