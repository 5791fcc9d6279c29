/*
 * Table-driven tests of the planner's comparisons of application states, outbound rules and
 * instance states. Each row pairs a current with a desired value and gives the exact lines
 * expected, so the wording, order and indentation of the changes are pinned along with their
 * detection. The lines expected for rules also turn up in the application table, where they stand
 * indented under one heading. A last test of the rules uses a longer list to show that the
 * grouping holds beyond a few entries.
 */
#include <gtest/gtest.h>

#include "internal/core/apply/planner.hpp"

namespace orvane::apply {
namespace {

using domain::SecurityRule;
using Lines = std::vector<std::string>;

// The parentheses choose the count-and-character constructor; braces would make a string of two
// characters. The expected manifest lines carry both hashes in full, so a shortened hash in the
// output would fail.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

// Name, version, organization and region are the same for every state built here, so two of them
// can differ only in hash, type and rules.
AppState app(std::string hash, std::string type, std::vector<SecurityRule> rules = {}) {
    AppState s;
    s.Name = "demo";
    s.Version = "1.0";
    s.Organization = "acme";
    s.Region = "EU";
    s.AppType = std::move(type);
    s.ManifestHash = std::move(hash);
    s.OutboundConnections = std::move(rules);
    return s;
}

TEST(CompareAppStates, Cases) {
    const SecurityRule http{80, 80, "tcp", "0.0.0.0/0"};
    const SecurityRule https{443, 443, "tcp", "0.0.0.0/0"};
    // Same hash and type as the state it is compared with, but other values in the fields set
    // below. None of those may produce a change line.
    AppState renamed = app(kHashA, "KUBERNETES");
    renamed.Name = "other";
    renamed.Version = "2.0";
    renamed.Organization = "o";
    renamed.Region = "US";
    renamed.Exists = true;
    renamed.LastUpdated = std::chrono::system_clock::now();
    // clang-format off
    const struct {
        const char* name;
        AppState current, desired;
        // All rule changes together make one entry with line breaks inside it, not one entry per
        // rule: the "rules" row expects a single string holding the heading, one added and one
        // removed line, each ended by a newline.
        Lines want;
        // True only in the rows where two non-empty hashes differ. An empty hash on either side
        // expects neither a line nor the flag, and a changed type or rule alone leaves it false.
        bool manifest;
    } cases[] = {
        {"equal", app(kHashA, "KUBERNETES", {http}), app(kHashA, "KUBERNETES", {http}), {}, false},
        {"fields not compared", renamed, app(kHashA, "KUBERNETES"), {}, false},
        {"desired without manifest", app(kHashA, "DOCKER"), app("", "DOCKER"), {}, false},
        {"current without manifest", app("", "DOCKER"), app(kHashB, "DOCKER"), {}, false},
        {"manifest", app(kHashA, "DOCKER"), app(kHashB, "DOCKER"),
         {"Manifest hash changed: " + kHashA + " -> " + kHashB}, true},
        {"type", app(kHashA, "DOCKER"), app(kHashA, "KUBERNETES"), {"App type changed: DOCKER -> KUBERNETES"}, false},
        {"rules", app("", "DOCKER", {http}), app("", "DOCKER", {https}),
         {"Outbound connections changed:\n"
          "  - Added outbound connection: tcp 443-443 to 0.0.0.0/0\n"
          "  - Removed outbound connection: tcp 80-80 to 0.0.0.0/0\n"},
         false},
        {"all three in order", app(kHashA, "DOCKER", {http}), app(kHashB, "KUBERNETES"),
         {"Manifest hash changed: " + kHashA + " -> " + kHashB, "App type changed: DOCKER -> KUBERNETES",
          "Outbound connections changed:\n  - Removed outbound connection: tcp 80-80 to 0.0.0.0/0\n"},
         true},
    };
    // clang-format on
    for (const auto& c : cases) {
        auto got = OrvanePlanner::compareAppStates(c.current, c.desired);
        EXPECT_EQ(got.Changes, c.want) << c.name;
        EXPECT_EQ(got.ManifestChanged, c.manifest) << c.name;
    }
}

TEST(CompareOutboundConnections, Cases) {
    // The upper port comes first in the initializer and the lower one second, while the text
    // prints them the other way round: {443, 80} is shown as 80-443.
    const SecurityRule tcp{443, 80, "tcp", "10.0.0.0/8"};
    // Equal to the rule above once the protocol is lowered, so the pair yields no change. When it
    // is added by itself, the line still says TCP, as it was written.
    const SecurityRule upperTcp{443, 80, "TCP", "10.0.0.0/8"};
    const SecurityRule udp{53, 53, "udp", "0.0.0.0/0"};
    // One row spells this protocol with a non-ASCII capital and expects no change, so lowering
    // that handles ASCII letters alone would fail it.
    const SecurityRule icmp{0, 0, "icmp", "0.0.0.0/0"};
    // clang-format off
    const struct {
        const char* name;
        std::vector<SecurityRule> current, desired;
        // One entry per distinct rule here, without a trailing newline. Rules that share a key
        // collapse into one and the later spelling wins: {upperTcp, tcp} gives a single line that
        // says tcp.
        Lines want;
    } cases[] = {
        {"both empty", {}, {}, {}},
        {"protocol case folded in the key", {upperTcp}, {tcp}, {}},
        {"desired names a rule twice", {tcp}, {tcp, tcp}, {}},
        {"non-ASCII capitals that lower to ASCII", {SecurityRule{0, 0, "\xC4\xB0" "CMP", "0.0.0.0/0"}}, {icmp}, {}},
        {"order ignored", {tcp, udp, icmp}, {icmp, tcp, udp}, {}},
        {"added keeps the protocol as written", {}, {upperTcp}, {"  - Added outbound connection: TCP 80-443 to 10.0.0.0/8"}},
        {"last duplicate shown", {}, {upperTcp, tcp}, {"  - Added outbound connection: tcp 80-443 to 10.0.0.0/8"}},
        {"ports and cidr are part of the key", {tcp}, {SecurityRule{443, 81, "tcp", "10.0.0.0/8"}},
         {"  - Added outbound connection: tcp 81-443 to 10.0.0.0/8",
          "  - Removed outbound connection: tcp 80-443 to 10.0.0.0/8"}},
        {"cidr compared exactly", {SecurityRule{53, 53, "udp", "0.0.0.0/0 "}}, {udp},
         {"  - Added outbound connection: udp 53-53 to 0.0.0.0/0",
          "  - Removed outbound connection: udp 53-53 to 0.0.0.0/0 "}},
        {"added before removed", {udp, icmp}, {tcp, udp},
         {"  - Added outbound connection: tcp 80-443 to 10.0.0.0/8",
          "  - Removed outbound connection: icmp 0-0 to 0.0.0.0/0"}},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(OrvanePlanner::compareOutboundConnections(c.current, c.desired), c.want) << c.name;
}

TEST(CompareOutboundConnections, ManyAddedAndRemovedStayGrouped) {
    std::vector<SecurityRule> current, desired;
    // Ports 1 to 20 over tcp against 101 to 120 over udp share no key, so the result must be 20
    // added and 20 removed lines.
    for (int p = 1; p <= 20; ++p) {
        current.push_back({p, p, "tcp", "0.0.0.0/0"});
        desired.push_back({p + 100, p + 100, "udp", "0.0.0.0/0"});
    }
    const auto lines = OrvanePlanner::compareOutboundConnections(current, desired);
    ASSERT_EQ(lines.size(), 40u);
    // Entries 0 to 19 must be added and 20 to 39 removed. The order of the ports within each group
    // is left open.
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].starts_with(i < 20 ? "  - Added outbound connection: udp " : "  - Removed outbound connection: tcp "))
            << lines[i];
}

TEST(CompareInstanceStates, Cases) {
    auto inst = [](std::string flavor, std::string cloudlet, std::string org) {
        InstanceState s;
        s.Name = "demo-1.0-instance";
        s.FlavorName = std::move(flavor);
        s.CloudletName = std::move(cloudlet);
        s.CloudletOrg = std::move(org);
        return s;
    };
    // Differs from the desired instance in state, power state, app version and existence, none of
    // which may count as a change.
    InstanceState running = inst("small", "site-a", "op");
    running.State = "Ready";
    running.PowerState = "PowerOn";
    running.AppVersion = "0.9";
    running.Exists = true;
    // clang-format off
    const struct {
        const char* name;
        InstanceState current, desired;
        // Lines come in a fixed order, flavor, cloudlet, cloudlet org, and an unchanged field is
        // simply left out.
        Lines want;
    } cases[] = {
        {"equal", inst("small", "site-a", "op"), inst("small", "site-a", "op"), {}},
        {"state and power state ignored", running, inst("small", "site-a", "op"), {}},
        {"flavor and org, flavor first", inst("small", "site-a", "op"), inst("large", "site-a", "op2"),
         {"Flavor changed: small -> large", "Cloudlet org changed: op -> op2"}},
        {"all three", inst("a", "b", "c"), inst("x", "y", "z"),
         {"Flavor changed: a -> x", "Cloudlet changed: b -> y", "Cloudlet org changed: c -> z"}},
        {"exact bytes", inst("Small", "site-a", "op"), inst("small", "site-a", "op"), {"Flavor changed: Small -> small"}},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(OrvanePlanner::compareInstanceStates(c.current, c.desired), c.want) << c.name;
}

}  // namespace
}  // namespace orvane::apply
