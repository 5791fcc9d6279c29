// YAML settings are read by the deployment file's reader: libyaml's events with bounded
// nesting, aliases read again from the kept events of their anchors.

#include <optional>

#include "internal/config/key_list.hpp"
#include "internal/config/yaml_events.hpp"
#include "internal/config/yaml_source.hpp"
#include "internal/settings/decoded.hpp"

namespace orvane::settings {
namespace {

using config::yaml::Event;
using config::yaml::EventType;

// A mapping (or nothing) at the top; mappings nest into dotted keys; a repeated key is refused,
// and so is an alias inside the node it names, wherever it stands, since it nests without end.
class YamlDecoder {
public:
    YamlDecoder(std::string_view text, Values& out) : doc_(text), out_(out) {}

    support::Status document() {
        auto root = doc_.root();
        if (!root) return broken(root.error());
        if (*root) {
            config::yaml::Live live(doc_);
            Event& e = **root;
            if (e.type == EventType::MappingStart) {
                if (auto st = mapping(live, "", 0); !st) return st;
            } else if (!config::yaml::isNull(e)) {
                return support::fail("settings: the document is not a mapping");
            }
            if (auto st = doc_.finish(); !st) return broken(st.error());
        }
        if (doc_.sawCyclicAlias()) return tooDeep();
        return {};
    }

private:
    config::yaml::Document doc_;
    Collector out_;
    config::yaml::Budget budget_;
    std::size_t entries_ = 0;

    static support::Status broken(const support::Error& e) { return support::fail("settings: " + e.text()); }

    // The anchored node that alias e names, to be read again.
    support::Result<config::yaml::Replay> replayOf(const Event& e) {
        if (e.cyclic) return support::fail(tooDeep().error());
        return config::yaml::Replay(doc_.kept(), doc_.anchor(e.anchor), budget_, e.mark);
    }

    // The first event of the node that e begins, an alias read as its node; the source that
    // holds the rest of that node stays alive in replay.
    support::Result<Event> resolve(Event e, std::optional<config::yaml::Replay>& replay) {
        if (e.type != EventType::Alias) return e;
        auto r = replayOf(e);
        if (!r) return support::fail(r.error());
        replay.emplace(*r);
        auto first = replay->next();
        if (!first) return support::fail(broken(first.error()).error());
        return std::move(*first);
    }

    support::Status mapping(config::yaml::Source& src, const std::string& prefix, std::size_t depth) {
        if (depth > kMaxDepth) return tooDeep();
        config::KeyList keys;
        for (;;) {
            auto k = src.next();
            if (!k) return broken(k.error());
            if (k->type == EventType::MappingEnd) break;
            if (++entries_ > kMaxYamlEntries) return support::fail("settings: too many entries once aliases are expanded");
            std::optional<config::yaml::Replay> keyReplay;
            auto key = resolve(*k, keyReplay);
            if (!key) return support::fail(key.error());
            if (key->type != EventType::Scalar || config::yaml::isNull(*key))
                return support::fail("settings: a key is not a scalar");
            auto v = src.next();
            if (!v) return broken(v.error());
            if (auto st = value(src, *v, joinKey(prefix, key->value), depth); !st) return st;
            keys.add(std::move(key->value), k->mark);
        }
        if (auto r = keys.firstRepeat()) return support::fail("settings: key \"" + r->key + "\" already defined");
        return {};
    }

    // Scalars are kept, mappings walked, lists and nulls passed over.
    support::Status value(config::yaml::Source& src, const Event& v, std::string key, std::size_t depth) {
        std::optional<config::yaml::Replay> replay;
        auto e = resolve(v, replay);
        if (!e) return support::fail(e.error());
        config::yaml::Source& from = replay ? static_cast<config::yaml::Source&>(*replay) : src;
        switch (e->type) {
            case EventType::Scalar:
                if (config::yaml::isNull(*e)) return {};
                return out_.put(std::move(key), std::move(e->value));
            case EventType::MappingStart: return mapping(from, key, depth + 1);
            case EventType::SequenceStart: {
                auto st = from.skipRest(*e);
                return st ? st : broken(st.error());
            }
            default: return {};
        }
    }
};

}  // namespace

support::Status decodeYaml(std::string_view text, Values& out) { return YamlDecoder(text, out).document(); }

}  // namespace orvane::settings
