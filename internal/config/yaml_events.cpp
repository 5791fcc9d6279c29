// The YAML stream is read with libyaml: its parser keeps its own stacks instead of recursing,
// and it looks at most a line ahead for a key, so neither deep nesting nor wide flow
// collections make it use memory out of proportion to what we have read.

#include "internal/config/yaml_events.hpp"

#include <yaml.h>

#include <functional>
#include <map>

#include <fmt/format.h>

namespace orvane::config::yaml {
namespace {

Mark markOf(const yaml_mark_t& m) { return {m.line + 1, m.column + 1}; }

// A null pointer means the scalar carried no tag. The parser has already expanded shorthands, so
// !!int arrives here as its full tag:yaml.org,2002:int form, and an application's own tag ends up
// as Other.
Tag tagOf(const yaml_char_t* raw) {
    if (!raw) return Tag::None;
    std::string_view t(reinterpret_cast<const char*>(raw));
    if (t == "!") return Tag::NonSpecific;
    if (t == "tag:yaml.org,2002:null") return Tag::Null;
    if (t == "tag:yaml.org,2002:bool") return Tag::Bool;
    if (t == "tag:yaml.org,2002:int") return Tag::Int;
    if (t == "tag:yaml.org,2002:float") return Tag::Float;
    if (t == "tag:yaml.org,2002:str") return Tag::Str;
    return Tag::Other;
}

std::string text(const yaml_char_t* raw) { return raw ? reinterpret_cast<const char*>(raw) : ""; }

// Frees the strings libyaml allocated for one event on every way out of the scope. Anything needed
// later must be copied out first. The zeroed event makes deletion harmless even when no parse took
// place.
struct EventGuard {
    yaml_event_t ev{};
    ~EventGuard() { yaml_event_delete(&ev); }
};

}  // namespace

support::Error errorAt(const Mark& mark, std::string_view text) {
    return support::Error::make(fmt::format("line {}, column {}: {}", mark.line, mark.column, text));
}

// Each event is pulled by raw and translated by next, which registers an anchor before keep stores
// the event. Anchors and kept containers refer to kept by index, because the vector may move its
// elements as it grows.
struct Document::Impl {
    // The anchor is -1 for a container that is kept only because it lies inside an anchored one.
    struct Open {
        std::uint32_t index;
        std::int32_t anchor;
    };

    // Only a view, which the parser reads from directly, so the caller's buffer must outlive the
    // document.
    std::string_view data;
    yaml_parser_t parser{};
    std::size_t depth = 0;
    std::vector<Event> kept;
    // A name defined twice gets two entries, so aliases already read still point to the earlier
    // node.
    std::vector<Anchor> anchors;
    // Ordered: names come from the file, and a hash of them could be made to collide.
    std::map<std::string, std::int32_t, std::less<>> anchorByName;
    std::vector<Open> open;  // the kept containers not yet ended
    bool cyclicAlias = false;

    explicit Impl(std::string_view d) : data(d) {
        yaml_parser_initialize(&parser);
        yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    }
    ~Impl() { yaml_parser_delete(&parser); }

    bool lineIndentedWithTab(std::size_t line) const {
        std::size_t pos = 0;
        for (std::size_t l = 1; l < line && pos != std::string_view::npos; ++l) {
            pos = data.find('\n', pos);
            if (pos != std::string_view::npos) ++pos;
        }
        if (pos == std::string_view::npos) return false;
        for (; pos < data.size() && (data[pos] == ' ' || data[pos] == '\t'); ++pos)
            if (data[pos] == '\t') return true;
        return false;
    }

    support::Error parserError() const {
        std::string problem = parser.problem ? parser.problem : "unreadable input";
        // Reader errors concern undecodable bytes, so libyaml gives a byte offset instead of a
        // mark. A problem_value of -1 means there is no offending value to print.
        if (parser.error == YAML_READER_ERROR) {
            if (parser.problem_value >= 0)
                return support::Error::make(fmt::format("byte {}: {} (#{:X})", parser.problem_offset, problem, parser.problem_value));
            return support::Error::make(fmt::format("byte {}: {}", parser.problem_offset, problem));
        }
        Mark at = markOf(parser.problem_mark);
        if (parser.context) {
            Mark ctx = markOf(parser.context_mark);
            problem += fmt::format(" ({} at line {}, column {})", parser.context, ctx.line, ctx.column);
        }
        if (parser.error == YAML_SCANNER_ERROR && lineIndentedWithTab(at.line)) problem += "; tabs cannot indent YAML";
        return errorAt(at, problem);
    }

    // The event belongs to the caller's guard, and its strings stay readable only while that guard
    // lives.
    support::Result<yaml_event_type_t> raw(EventGuard& g) {
        if (!yaml_parser_parse(&parser, &g.ev)) return support::fail(parserError());
        return g.ev.type;
    }

    // Has to run before keep: begin is the present size of kept, which is the slot the node's
    // first event is about to take. The name is registered while the node is still open, so an
    // alias inside the node is found and can be marked cyclic. Redefining a name redirects later
    // aliases to the new entry.
    std::int32_t defineAnchor(const yaml_char_t* name) {
        if (!name) return -1;
        auto index = static_cast<std::int32_t>(anchors.size());
        anchors.push_back({text(name), static_cast<std::uint32_t>(kept.size()), 0, true});
        anchorByName[anchors.back().name] = index;
        return index;
    }

    void closeAnchor(std::int32_t index) {
        if (index < 0) return;
        anchors[index].end = static_cast<std::uint32_t>(kept.size());
        anchors[index].open = false;
    }

    // Stores an event if it is anchored or lies inside a kept container, and drops it otherwise.
    // For "&a [x, y]" with kept empty, the start goes to 0, x to 1, y to 2 and the end event to 3;
    // then both kept[0].end and the anchor's end become 4. Nested anchors share these events
    // instead of copying them.
    void keep(const Event& e, std::int32_t anchor) {
        if (open.empty() && anchor < 0) return;
        if (isStart(e)) {
            open.push_back({static_cast<std::uint32_t>(kept.size()), anchor});
            kept.push_back(e);
            return;
        }
        kept.push_back(e);
        if (e.type == EventType::SequenceEnd || e.type == EventType::MappingEnd) {
            // The top entry is the matching start: while a container is kept, every start inside
            // it is pushed too, and the parser delivers starts and ends in balance.
            Open o = open.back();
            open.pop_back();
            kept[o.index].end = static_cast<std::uint32_t>(kept.size());
            closeAnchor(o.anchor);
            return;
        }
        // A scalar is complete in one event, so its anchor closes at once. For an unanchored
        // scalar or an alias the index is -1 and nothing happens.
        closeAnchor(anchor);
    }

    support::Result<Event> next() {
        EventGuard g;
        auto type = raw(g);
        if (!type) return support::fail(type.error());
        const yaml_event_t& ev = g.ev;
        Event e;
        e.mark = markOf(ev.start_mark);
        std::int32_t anchor = -1;
        switch (*type) {
            case YAML_SCALAR_EVENT:
                e.type = EventType::Scalar;
                e.tag = tagOf(ev.data.scalar.tag);
                e.plain = ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
                // Copied by length because an escape in a quoted scalar can put a zero byte in the
                // text.
                e.value.assign(reinterpret_cast<const char*>(ev.data.scalar.value), ev.data.scalar.length);
                anchor = defineAnchor(ev.data.scalar.anchor);
                break;
            case YAML_ALIAS_EVENT: {
                std::string name = text(ev.data.alias.anchor);
                auto it = anchorByName.find(name);
                if (it == anchorByName.end()) return support::fail(errorAt(e.mark, fmt::format("unknown anchor '{}'", name)));
                e.type = EventType::Alias;
                e.anchor = it->second;
                // An anchor still open at this point belongs to a container enclosing the alias,
                // as in "&a [*a]".
                e.cyclic = anchors[it->second].open;
                cyclicAlias = cyclicAlias || e.cyclic;
                break;
            }
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT:
                e.type = *type == YAML_SEQUENCE_START_EVENT ? EventType::SequenceStart : EventType::MappingStart;
                // Level 100 is accepted and level 101 fails.
                if (++depth > kMaxDepth)
                    return support::fail(errorAt(e.mark, fmt::format("nesting deeper than {} levels", kMaxDepth)));
                anchor = defineAnchor(*type == YAML_SEQUENCE_START_EVENT ? ev.data.sequence_start.anchor
                                                                         : ev.data.mapping_start.anchor);
                break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                e.type = *type == YAML_SEQUENCE_END_EVENT ? EventType::SequenceEnd : EventType::MappingEnd;
                --depth;
                break;
            default:
                return support::fail(errorAt(e.mark, "unexpected end of the document"));
        }
        // Aliases are stored as aliases, not expanded, so kept grows only with what the file
        // itself contains.
        keep(e, anchor);
        if (kept.size() > kMaxKeptEvents)
            return support::fail(errorAt(e.mark, fmt::format("anchored nodes hold more than {} nodes", kMaxKeptEvents)));
        // The returned event's end stays 0 even for a kept container; only the copy in kept
        // receives it, once the container closes.
        return e;
    }
};

Document::Document(std::string_view data) : impl_(std::make_unique<Impl>(data)) {}
Document::~Document() = default;

// Must be the first read. Passes over the stream start to the first document start, then reads the
// root's first event through next so that its depth and anchor are recorded. A bare "---" still
// has a root, an empty plain scalar.
support::Result<std::optional<Event>> Document::root() {
    for (;;) {
        EventGuard g;
        auto type = impl_->raw(g);
        if (!type) return support::fail(type.error());
        if (*type == YAML_STREAM_END_EVENT) return std::optional<Event>();
        if (*type == YAML_DOCUMENT_START_EVENT) break;
    }
    auto e = impl_->next();
    if (!e) return support::fail(e.error());
    return std::optional<Event>(std::move(*e));
}

support::Result<Event> Document::next() { return impl_->next(); }

support::Status Document::skipRest() {
    // Valid only directly after a start event, which has already been counted. At depth 3 it reads
    // until depth is 2. Skipped events still go through next, so anchors defined among them remain
    // usable by later aliases.
    const std::size_t outer = impl_->depth - 1;
    while (impl_->depth > outer)
        if (auto e = impl_->next(); !e) return support::fail(e.error());
    return {};
}

// Call once the root node has been read to its end. It uses raw because next would report the
// document's end event as an error.
support::Status Document::finish() {
    EventGuard g;
    if (auto type = impl_->raw(g); !type) return support::fail(type.error());
    return {};
}

bool Document::sawCyclicAlias() const { return impl_->cyclicAlias; }
const std::vector<Event>& Document::kept() const { return impl_->kept; }
// The index must come from an alias event, as it is not range-checked. Reading on may add anchors
// and invalidate the reference.
const Anchor& Document::anchor(std::int32_t index) const { return impl_->anchors[static_cast<std::size_t>(index)]; }

}  // namespace orvane::config::yaml
