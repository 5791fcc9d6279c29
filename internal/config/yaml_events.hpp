#pragma once
// The events of a YAML stream's first document, read with a bound on nesting. The events of
// anchored nodes are kept, so that an alias can be read again as the node it names.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/support/error.hpp"

namespace orvane::config::yaml {

// A deployment file needs six levels; anything far deeper is an attack or a mistake.
inline constexpr std::size_t kMaxDepth = 100;
// Anchored nodes are kept in memory until the end; honest files anchor a few small ones.
inline constexpr std::size_t kMaxKeptEvents = 1'000'000;

struct Mark {
    std::size_t line = 0;  // counted from 1
    std::size_t column = 0;
};

enum class EventType : std::uint8_t {
    Scalar,
    Alias,
    SequenceStart,
    SequenceEnd,
    MappingStart,
    MappingEnd
};

// The tag written on a scalar; None when it has none.
enum class Tag : std::uint8_t {
    None,
    NonSpecific,
    Null,
    Bool,
    Int,
    Float,
    Str,
    Other
};

struct Event {
    EventType type = EventType::Scalar;
    Tag tag = Tag::None;
    bool plain = false;   // a scalar written without quotes and not as a block scalar
    bool cyclic = false;  // an alias inside the very node it names
    Mark mark;
    std::string value;         // a scalar's text, quoting and escapes resolved
    std::int32_t anchor = -1;  // an alias: the anchor it names
    std::uint32_t end = 0;     // a kept container start: the index just past its end event
};

// Where the kept events of an anchored node lie.
struct Anchor {
    std::string name;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    bool open = true;  // its node has not ended yet
};

inline bool isStart(const Event& e) { return e.type == EventType::SequenceStart || e.type == EventType::MappingStart; }

// "line L, column C: text"
support::Error errorAt(const Mark& mark, std::string_view text);

class Document {
public:
    explicit Document(std::string_view data);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // The first event of the first document's root node; nothing for a stream without one.
    support::Result<std::optional<Event>> root();
    support::Result<Event> next();
    // Reads past the rest of the container whose start event was the last one read.
    support::Status skipRest();
    // Reads the end of the document, so that faults left in it are reported.
    support::Status finish();

    // Whether any alias read so far, skipped ones included, lies inside the node it names.
    bool sawCyclicAlias() const;

    const std::vector<Event>& kept() const;
    const Anchor& anchor(std::int32_t index) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::config::yaml
