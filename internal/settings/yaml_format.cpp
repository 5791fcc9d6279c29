#include <set>

#include <yaml-cpp/yaml.h>

#include "internal/settings/decoded.hpp"

namespace orvane::settings {
namespace {

// YAML: a mapping (or nothing) at the top; a repeated key is refused. An alias may point
// at a mapping that holds it: the depth bound ends that walk.
support::Status yamlInto(const YAML::Node& node, const std::string& prefix, Collector& out, std::size_t depth,
                         std::size_t& entries) {
    if (depth > kMaxDepth) return tooDeep();
    std::set<std::string> seen;
    for (auto it = node.begin(); it != node.end(); ++it) {
        if (++entries > kMaxYamlEntries) return support::fail("settings: too many entries once aliases are expanded");
        // The iterator hands out a temporary pair: keep copies of the two nodes.
        const YAML::Node keyNode = it->first;
        const YAML::Node v = it->second;
        if (!keyNode.IsScalar()) return support::fail("settings: a key is not a scalar");
        const std::string key = keyNode.Scalar();
        if (!seen.insert(key).second) return support::fail("settings: key \"" + key + "\" already defined");
        std::string k = joinKey(prefix, key);
        if (v.IsMap()) {
            if (auto st = yamlInto(v, k, out, depth + 1, entries); !st) return st;
        } else if (v.IsScalar()) {
            if (auto st = out.put(std::move(k), v.Scalar()); !st) return st;
        }
    }
    return {};
}

}  // namespace

support::Status decodeYaml(std::string_view text, Values& out) {
    try {
        YAML::Node doc = YAML::Load(std::string(text));
        if (doc.IsNull()) return {};
        if (!doc.IsMap()) return support::fail("settings: the document is not a mapping");
        Collector collect(out);
        std::size_t entries = 0;
        return yamlInto(doc, "", collect, 0, entries);
    } catch (const std::exception& e) {
        return support::fail(std::string("settings: ") + e.what());
    }
}

}  // namespace orvane::settings
