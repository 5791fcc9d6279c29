#pragma once
// Reading a document's nodes with aliases read again as the nodes they name, within a budget
// on what the aliases may expand to.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "internal/config/yaml_events.hpp"
#include "internal/support/error.hpp"

namespace orvane::config::yaml {

// What the aliases of one document may expand to. Only aliases in decoded places are expanded,
// and each expansion reads past unknown keys in one step, so honest files stay far below.
inline constexpr std::size_t kMaxAliasEvents = 1'000'000;
inline constexpr std::size_t kMaxAliasBytes = 64u << 20;

// Where decoding reads from: the document itself, or the kept events of an anchored node.
class Source {
public:
    virtual ~Source() = default;
    virtual support::Result<Event> next() = 0;
    // Reads past the rest of the container that `start`, the last event read, opened.
    virtual support::Status skipRest(const Event& start) = 0;
};

class Live final : public Source {
public:
    explicit Live(Document& doc) : doc_(doc) {}
    support::Result<Event> next() override { return doc_.next(); }
    support::Status skipRest(const Event&) override { return doc_.skipRest(); }

private:
    Document& doc_;
};

struct Budget {
    std::size_t events = 0;
    std::size_t bytes = 0;
};

class Replay final : public Source {
public:
    Replay(const std::vector<Event>& kept, const Anchor& a, Budget& budget, Mark alias)
        : kept_(kept), pos_(a.begin), end_(a.end), budget_(budget), alias_(alias) {}

    support::Result<Event> next() override;
    support::Status skipRest(const Event& start) override {
        pos_ = start.end;
        return {};
    }

private:
    const std::vector<Event>& kept_;
    std::uint32_t pos_;
    std::uint32_t end_;
    Budget& budget_;
    Mark alias_;
};

// A scalar that the core schema reads as null: untagged and plain "", "~" or "null" in
// one of its three spellings, or tagged !!null.
bool isNull(const Event& e);

}  // namespace orvane::config::yaml
