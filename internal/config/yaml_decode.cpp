// Decodes the first YAML document into the deployment records, key by key. Only the keys of
// the records are followed; what lies under any other key is read past unexamined.

#include <fmt/format.h>

#include "internal/config/key_list.hpp"
#include "internal/config/parser.hpp"
#include "internal/config/yaml_events.hpp"
#include "internal/config/yaml_number.hpp"
#include "internal/config/yaml_source.hpp"
#include "internal/support/json_writer.hpp"

namespace orvane::config {
namespace {

using support::fail;
using yaml::Event;
using yaml::EventType;
using yaml::Tag;
using yaml::Budget;
using yaml::isNull;
using yaml::Live;
using yaml::Replay;
using yaml::Source;

// At most 40 bytes of the text are shown, so a huge value cannot flood a message. The dots follow
// the closing quote, which keeps a cut text apart from one that itself ends in dots.
std::string quoted(std::string_view s) {
    constexpr std::size_t kShown = 40;
    std::string out;
    support::appendJsonString(out, s.substr(0, kShown));
    if (s.size() > kShown) out += "...";
    return out;
}

// By the time a decoder reports a mismatch, node() has replaced an alias by the node it names, so
// the default case handles scalars.
std::string found(const Event& e) {
    switch (e.type) {
        case EventType::SequenceStart: return "a list";
        case EventType::MappingStart: return "a mapping";
        default: return quoted(e.value);
    }
}

using yaml::Number;

// An explicit tag settles how the value is read, while an untagged plain value is tried as an
// integer first and as a float second. Thus 0x1BB gives 443, and 443.9 is no integer but is cut to
// 443.
Number portNumber(const Event& e, std::int64_t& out) {
    switch (e.tag) {
        case Tag::Int: return yaml::integer(e.value, out);
        case Tag::Float: return yaml::truncatedFloat(e.value, out);
        case Tag::None: {
            // A quoted "443" carries no tag but is not plain either, so it counts as text and is
            // refused.
            if (!e.plain) return Number::NotANumber;
            Number n = yaml::integer(e.value, out);
            // Only NotANumber leads on to the float reading; an integer that is OutOfRange is
            // returned as such.
            return n == Number::NotANumber ? yaml::truncatedFloat(e.value, out) : n;
        }
        default: return Number::NotANumber;
    }
}

// Turns a stream of events into records by recursion: entries() reads the pairs of a mapping, the
// field() overload for the record picks a decoder by key, and record(), section() or list() lead
// back to entries(). The source is passed along as a parameter, so the same code reads live events
// and the replayed events of an alias. path_ and budget_ are shared by the whole run.
class Decoder {
public:
    explicit Decoder(yaml::Document& doc) : doc_(doc) {}

    support::Status top(OrvaneConfig& config) {
        auto root = doc_.root();
        if (!root) return fail(root.error());
        // A document without any node is accepted, and config keeps its initial values.
        if (!*root) return {};
        Live live(doc_);
        Event& e = **root;
        if (e.type == EventType::MappingStart) {
            if (auto st = entries(live, config); !st) return st;
        } else if (!isNull(e)) {
            // A wrong root is refused at its first event, before the rest of it is read.
            return fail(at(e.mark, "the top level must be a mapping, found " + found(e)));
        }
        // Reached only after the root node has been read whole, since finish() continues from that
        // point.
        return doc_.finish();
    }

private:
    // The key is a view, so the string behind it has to outlive the entry in path_.
    struct PathPart {
        std::string_view key;
        std::int64_t index = -1;
    };

    yaml::Document& doc_;
    // One budget serves every Replay, so the cost of aliases adds up over the document instead of
    // starting afresh at each alias.
    Budget budget_;
    // Each push is matched by a pop even when decoding fails; the message has been built by then,
    // with the path still complete.
    std::vector<PathPart> path_;

    // Keys are joined by dots and indexes attach directly: spec, infraTemplate, 0, region becomes
    // spec.infraTemplate[0].region. With an empty path the text stands alone, without a colon.
    support::Error at(const yaml::Mark& mark, std::string_view text) const {
        std::string where;
        for (const PathPart& p : path_) {
            if (p.index >= 0) {
                where += fmt::format("[{}]", p.index);
                continue;
            }
            if (!where.empty()) where += '.';
            where += p.key;
        }
        return yaml::errorAt(mark, where.empty() ? std::string(text) : where + ": " + std::string(text));
    }

    support::Status mismatch(const Event& e, std::string_view wanted) const {
        return fail(at(e.mark, fmt::format("expected {}, found {}", wanted, found(e))));
    }

    // A scalar or an alias is a single event that has already been read, so only a list or mapping
    // has more to consume. An alias skipped here is not replayed, costs no budget and may even
    // name a node that contains it.
    static support::Status skipValue(Source& src, const Event& e) { return isStart(e) ? src.skipRest(e) : support::Status{}; }

    // Decodes the node that begins with e, reading an alias as the node it names.
    template <class F>
    support::Status node(Source& src, Event& e, F&& decode) {
        if (e.type != EventType::Alias) return decode(src, e);
        const yaml::Anchor& a = doc_.anchor(e.anchor);
        // Such an alias has no finite expansion, so it is refused before a Replay is started.
        if (e.cyclic) return fail(at(e.mark, fmt::format("anchor '{}' contains this alias to itself", a.name)));
        Replay replay(doc_.kept(), a, budget_, e.mark);
        auto first = replay.next();
        if (!first) return fail(first.error());
        first->mark = e.mark;  // a fault of the node itself is reported where it is used
        return decode(replay, *first);
    }

    support::Status text(Source& src, Event& v, std::string& out) {
        return node(src, v, [&](Source&, Event& e) -> support::Status {
            // Any scalar will do, whatever its tag or style, and its spelling is kept: 1.10 does
            // not become 1.1.
            if (e.type != EventType::Scalar) return mismatch(e, "a text");
            if (isNull(e)) out.clear();
            else out = std::move(e.value);
            return {};
        });
    }

    support::Status port(Source& src, Event& v, std::int64_t& out) {
        return node(src, v, [&](Source&, Event& e) -> support::Status {
            if (e.type != EventType::Scalar) return mismatch(e, "an integer");
            // Null leaves the number the record already holds.
            if (isNull(e)) return {};
            switch (portNumber(e, out)) {
                case Number::Ok: return {};
                case Number::OutOfRange: return fail(at(e.mark, quoted(e.value) + " is out of range for an integer"));
                case Number::NotANumber: break;
            }
            return mismatch(e, "an integer");
        });
    }

    // A count takes a YAML integer only: unlike a port, a fraction is refused rather than cut.
    support::Status count(Source& src, Event& v, std::optional<std::int64_t>& out) {
        return node(src, v, [&](Source&, Event& e) -> support::Status {
            if (e.type != EventType::Scalar) return mismatch(e, "an integer");
            if (isNull(e)) return {};
            const bool integral = e.tag == Tag::Int || (e.tag == Tag::None && e.plain);
            // Read into a local first, so out is given a value only on success and stays absent
            // after a fault.
            std::int64_t n = 0;
            switch (integral ? yaml::integer(e.value, n) : Number::NotANumber) {
                case Number::Ok: out = n; return {};
                case Number::OutOfRange: return fail(at(e.mark, quoted(e.value) + " is out of range for an integer"));
                case Number::NotANumber: break;
            }
            return mismatch(e, "an integer");
        });
    }

    // A mapping decoded into target(), which is asked for only once a mapping is found.
    template <class Target>
    support::Status mapping(Source& src, Event& v, Target&& target) {
        return node(src, v, [&](Source& s, Event& e) -> support::Status {
            // Returning before target() is what keeps a null section absent, while {} yields a
            // present but empty one.
            if (isNull(e)) return {};
            if (e.type != EventType::MappingStart) return mismatch(e, "a mapping");
            // Reading must go on from s, not src: for an alias s is the replay, and src already
            // stands behind the alias.
            return entries(s, target());
        });
    }

    template <class T>
    support::Status record(Source& src, Event& v, T& out) {
        return mapping(src, v, [&]() -> T& { return out; });
    }

    // emplace() makes the section present as soon as its mapping starts, even if no known key
    // follows.
    template <class T>
    support::Status section(Source& src, Event& v, std::optional<T>& out) {
        return mapping(src, v, [&]() -> T& { return out.emplace(); });
    }

    // The element is appended before it is decoded, so a null element still counts: [~, {region:
    // r}] gives two records, the first with its initial values.
    template <class T>
    support::Status list(Source& src, Event& v, std::vector<T>& out) {
        return node(src, v, [&](Source& s, Event& e) -> support::Status {
            if (isNull(e)) return {};
            if (e.type != EventType::SequenceStart) return mismatch(e, "a list");
            for (std::int64_t i = 0;; ++i) {
                auto item = s.next();
                if (!item) return fail(item.error());
                if (item->type == EventType::SequenceEnd) return {};
                path_.push_back({{}, i});
                support::Status st = record(s, *item, out.emplace_back());
                path_.pop_back();
                if (!st) return st;
            }
        });
    }

    // The text of a key; nothing for a key that is a list or a mapping, which names no field.
    support::Result<std::optional<std::string>> keyText(Source& src, Event& k) {
        if (k.type == EventType::Scalar) return std::optional<std::string>(std::move(k.value));
        if (k.type == EventType::Alias) {
            const yaml::Anchor& a = doc_.anchor(k.anchor);
            // The kept first event shows the kind of node, so an alias to a list or mapping is
            // turned down without spending budget on a replay.
            if (k.cyclic || doc_.kept()[a.begin].type != EventType::Scalar) return std::optional<std::string>();
            Replay replay(doc_.kept(), a, budget_, k.mark);
            auto e = replay.next();
            if (!e) return fail(e.error());
            return std::optional<std::string>(std::move(e->value));
        }
        // The whole key has to be consumed, or its inner events would be taken for the value.
        if (auto st = src.skipRest(k); !st) return fail(st.error());
        return std::optional<std::string>();
    }

    // Expects the MappingStart to be read already and consumes up to the matching MappingEnd.
    // Repeats are checked after the loop, so a fault in any value is reported ahead of a repeated
    // key.
    template <class T>
    support::Status entries(Source& src, T& out) {
        KeyList keys;
        for (;;) {
            auto k = src.next();
            if (!k) return fail(k.error());
            if (k->type == EventType::MappingEnd) break;
            auto key = keyText(src, *k);
            if (!key) return fail(key.error());
            auto v = src.next();
            if (!v) return fail(v.error());
            if (!*key) {
                if (auto st = skipValue(src, *v); !st) return st;
                continue;
            }
            // path_ refers to the characters of this key, hence the pop must come before the key
            // is moved into keys.
            path_.push_back({**key});
            support::Status st = field(out, **key, src, *v);
            path_.pop_back();
            if (!st) return st;
            // Keys that name no field are added too, so a repeated unknown key is also an error.
            keys.add(std::move(**key), k->mark);
        }
        if (auto r = keys.firstRepeat())
            return fail(at(r->again, fmt::format("key {} repeated (first at line {})", quoted(r->key), r->first.line)));
        return {};
    }

    // Overload resolution on the record type selects the key table. Each overload must consume the
    // value completely, through a decoder or skipValue(), or entries() would read the remainder as
    // the next key. Comparison is exact, so Kind is an unknown key.
    support::Status field(OrvaneConfig& c, std::string_view k, Source& s, Event& v) {
        if (k == "kind") return text(s, v, c.Kind);
        if (k == "metadata") return record(s, v, c.Metadata);
        if (k == "spec") return record(s, v, c.Spec);
        return skipValue(s, v);
    }

    support::Status field(Metadata& m, std::string_view k, Source& s, Event& v) {
        if (k == "name") return text(s, v, m.Name);
        if (k == "appVersion") return text(s, v, m.AppVersion);
        if (k == "organization") return text(s, v, m.Organization);
        return skipValue(s, v);
    }

    // The optional members go through section(), so that later code can tell a missing section
    // from an empty one.
    support::Status field(Spec& spec, std::string_view k, Source& s, Event& v) {
        if (k == "k8sApp") return section(s, v, spec.K8sApp);
        if (k == "dockerApp") return section(s, v, spec.DockerApp);
        if (k == "infraTemplate") return list(s, v, spec.InfraTemplate);
        if (k == "network") return section(s, v, spec.Network);
        if (k == "deploymentStrategy") return text(s, v, spec.DeploymentStrategy);
        if (k == "rolling") return section(s, v, spec.Rolling);
        return skipValue(s, v);
    }

    support::Status field(RollingConfig& r, std::string_view k, Source& s, Event& v) {
        if (k == "batchSize") return count(s, v, r.BatchSize);
        return skipValue(s, v);
    }

    support::Status field(K8sApp& app, std::string_view k, Source& s, Event& v) {
        if (k == "manifestFile") return text(s, v, app.ManifestFile);
        return skipValue(s, v);
    }

    support::Status field(DockerApp& app, std::string_view k, Source& s, Event& v) {
        if (k == "manifestFile") return text(s, v, app.ManifestFile);
        if (k == "image") return text(s, v, app.Image);
        return skipValue(s, v);
    }

    support::Status field(InfraTemplate& t, std::string_view k, Source& s, Event& v) {
        if (k == "region") return text(s, v, t.Region);
        if (k == "cloudletOrg") return text(s, v, t.CloudletOrg);
        if (k == "cloudletName") return text(s, v, t.CloudletName);
        if (k == "flavorName") return text(s, v, t.FlavorName);
        return skipValue(s, v);
    }

    support::Status field(NetworkConfig& n, std::string_view k, Source& s, Event& v) {
        if (k == "outboundConnections") return list(s, v, n.OutboundConnections);
        return skipValue(s, v);
    }

    // Ports go through port(), which accepts fractions and negative numbers: -1.5 is stored as -1.
    support::Status field(OutboundConnection& c, std::string_view k, Source& s, Event& v) {
        if (k == "protocol") return text(s, v, c.Protocol);
        if (k == "portRangeMin") return port(s, v, c.PortRangeMin);
        if (k == "portRangeMax") return port(s, v, c.PortRangeMax);
        if (k == "remoteCIDR") return text(s, v, c.RemoteCIDR);
        return skipValue(s, v);
    }
};

}  // namespace

// Zero bytes are refused here, but a single newline passes and gives a record with its initial
// values. The caller receives the config only on success; a partly filled one is destroyed with
// the unique_ptr.
support::Result<std::unique_ptr<OrvaneConfig>> parseYAMLOnly(std::string_view data) {
    if (data.empty()) return fail("configuration data cannot be empty");
    auto config = std::make_unique<OrvaneConfig>();
    yaml::Document doc(data);
    if (auto st = Decoder(doc).top(*config); !st) return fail(support::wrap("YAML parsing failed", st.error()));
    return config;
}

}  // namespace orvane::config
