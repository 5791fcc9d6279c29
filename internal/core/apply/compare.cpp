// The differences between what the platform holds and what the deployment file asks for, in
// the words the operator reads in the plan.

#include <map>

#include "internal/core/apply/planner.hpp"
#include "internal/support/lower_case.hpp"

namespace orvane::apply {
namespace {

// Identity of a rule when two lists are compared. Protocol case is ignored, so "TCP" and "tcp"
// match, but the CIDR is compared as written.
std::string ruleKey(const domain::SecurityRule& r) {
    return support::lowerCase(r.Protocol) + ":" + std::to_string(r.PortRangeMin) + "-" + std::to_string(r.PortRangeMax) + ":" +
           r.RemoteCIDR;
}

std::string ruleText(const domain::SecurityRule& r) {
    return r.Protocol + " " + std::to_string(r.PortRangeMin) + "-" + std::to_string(r.PortRangeMax) + " to " +
           r.RemoteCIDR;
}

// Index by key of the last rule with that key. Ordered: the platform's rules come from outside,
// and their hashes could be made to collide.
using KeyIndex = std::map<std::string, std::size_t>;
// Later indexes overwrite earlier ones: keys a, b, a give a=2 and b=1.
KeyIndex lastByKey(const std::vector<std::string>& keys) {
    KeyIndex last;
    for (std::size_t i = 0; i < keys.size(); ++i) last[keys[i]] = i;
    return last;
}

std::vector<std::string> keysOf(const std::vector<domain::SecurityRule>& rules) {
    std::vector<std::string> keys;
    keys.reserve(rules.size());
    for (const auto& r : rules) keys.push_back(ruleKey(r));
    return keys;
}

// Holds a reference to the list, which must outlive it. The members are initialised in declaration
// order, so keys has to stay ahead of last, which is built from it.
struct Rules {
    const std::vector<domain::SecurityRule>& list;
    std::vector<std::string> keys;
    KeyIndex last;

    explicit Rules(const std::vector<domain::SecurityRule>& l) : list(l), keys(keysOf(l)), last(lastByKey(keys)) {}
};

// One line per key of `from` that `other` lacks, showing the last rule of that key; in list order.
void addMissing(std::vector<std::string>& lines, std::string_view verb, const Rules& from, const Rules& other) {
    for (std::size_t i = 0; i < from.list.size(); ++i) {
        // Skipping all but the last index of a key gives duplicates a single line. With keys a, b,
        // a and b present in the other list, only index 2 produces one.
        if (from.last.at(from.keys[i]) != i || other.last.contains(from.keys[i])) continue;
        lines.push_back("  - " + std::string(verb) + " outbound connection: " + ruleText(from.list[i]));
    }
}

void addChange(std::vector<std::string>& out, std::string_view what, const std::string& current,
               const std::string& desired) {
    // Exact comparison, so a difference in case alone counts as a change.
    if (current != desired) out.push_back(std::string(what) + " changed: " + current + " -> " + desired);
}

}  // namespace

OrvanePlanner::AppComparison OrvanePlanner::compareAppStates(const AppState& current, const AppState& desired) {
    AppComparison c;
    // An empty hash on either side counts as unknown, not as a difference. ManifestChanged is set
    // only here; other differences appear just in Changes.
    if (!current.ManifestHash.empty() && !desired.ManifestHash.empty() && current.ManifestHash != desired.ManifestHash) {
        c.Changes.push_back("Manifest hash changed: " + current.ManifestHash + " -> " + desired.ManifestHash);
        c.ManifestChanged = true;
    }
    addChange(c.Changes, "App type", current.AppType, desired.AppType);
    const auto lines = compareOutboundConnections(current.OutboundConnections, desired.OutboundConnections);
    if (!lines.empty()) {
        // All rule differences form one entry of several lines, so Changes grows by at most one
        // for them.
        std::string entry = "Outbound connections changed:\n";
        for (const auto& l : lines) entry.append(l).append("\n");
        c.Changes.push_back(std::move(entry));
    }
    return c;
}

// Gives additions first, then removals. There is no line for a modified rule: widening tcp 80-80
// to 80-443 shows 80-443 as added and 80-80 as removed. Reordering or repeating rules gives no
// lines.
std::vector<std::string> OrvanePlanner::compareOutboundConnections(const std::vector<domain::SecurityRule>& current,
                                                                   const std::vector<domain::SecurityRule>& desired) {
    // Keys and indexes are built once per list and serve both directions.
    const Rules cur(current), want(desired);
    std::vector<std::string> lines;
    addMissing(lines, "Added", want, cur);
    addMissing(lines, "Removed", cur, want);
    return lines;
}

// Only these three fields are compared, in this fixed order, and an empty result means they all
// match. An empty value is treated like any other, so filling one in is reported as a change.
std::vector<std::string> OrvanePlanner::compareInstanceStates(const InstanceState& current,
                                                              const InstanceState& desired) {
    std::vector<std::string> out;
    addChange(out, "Flavor", current.FlavorName, desired.FlavorName);
    addChange(out, "Cloudlet", current.CloudletName, desired.CloudletName);
    addChange(out, "Cloudlet org", current.CloudletOrg, desired.CloudletOrg);
    return out;
}

}  // namespace orvane::apply
