/*
 * Checks which fault a configuration is reported for, and in which words. Most cases start from
 * one configuration that passes, change it in place, run the whole chain of checks and compare the
 * complete message, with the empty text standing for success. Because validation stops at the
 * first fault, cases that break two things at once also fix the order of the checks. The remaining
 * tests call the strategy check and the batch size query directly, and go through the parser's
 * entry point to cover a null configuration.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/config/parser.hpp"
#include "internal/config/types.hpp"

namespace orvane::config {
namespace {

// A configuration that passes every check; each case breaks one thing.
OrvaneConfig valid() {
    // Strategy and rolling section are left unset, so the baseline also shows that both may be
    // missing. A case that needs them sets them itself.
    OrvaneConfig c;
    c.Kind = "orvane-deployment";
    // Filled by position: name, appVersion, organization. Reordering the fields of Metadata would
    // silently swap these texts.
    c.Metadata = {"web", "1.0.0", "acme"};
    // With no manifest named, the check for the file is skipped, so the baseline does not depend
    // on what is on the disk. The cases that do test it use /dev/null as a path that exists and
    // names under /nonexistent as paths that must not.
    c.Spec.DockerApp = DockerApp{"", "nginx:1"};
    // Three targets let a case break the second or third and see the zero-based index in the
    // message, as in "infraTemplate[2]". The region "EU" appears twice on purpose of no rule:
    // targets are not compared with one another.
    c.Spec.InfraTemplate = {{"EU", "op", "site-1", "small"}, {"US", "op", "site-2", "small"}, {"EU", "op", "site-3", "big"}};
    // The braces nest as section, list and rule. The rule covers the single port 443, so it also
    // shows that equal bounds pass.
    c.Spec.Network = NetworkConfig{{{"tcp", 443, 443, "0.0.0.0/0"}}};
    return c;
}

// Maps success to "", which lets a table hold passing and failing cases side by side. The error is
// read only when the status is a failure. When a case that should pass does not, the mismatch
// prints the reason.
std::string message(const Status& st) { return st ? "" : st.error().text(); }

// Cases with two faults are the ones that hold the order. "no kind" also empties the metadata and
// still gets the kind message; "no targets" also empties the network section and still gets the
// infraTemplate message; "both apps" adds empty app records and no targets, yet the clash of the
// two apps is reported. Moving a check in Validate should make one of these fail.
TEST(Validate, FirstFaultInFixedOrder) {
    struct Case {
        std::string name;
        // Edits the configuration through a reference, so it can clear fields, reset whole
        // sections or append rules without building a new record.
        std::function<void(OrvaneConfig&)> change;
        // The full text with the prefixes of all levels, compared exactly. A change to any wording
        // or prefix in the checks has to be made here as well.
        std::string want;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"valid", [](OrvaneConfig&) {}, ""},
        {"no kind", [](OrvaneConfig& c) { c.Kind.clear(); c.Metadata = {}; }, "kind is required"},
        {"kind letter case", [](OrvaneConfig& c) { c.Kind = "Orvane-Deployment"; },
         "unsupported kind: Orvane-Deployment, expected 'orvane-deployment'"},
        {"no name", [](OrvaneConfig& c) { c.Metadata.Name.clear(); c.Spec = {}; },
         "metadata validation failed: metadata.name is required"},
        {"name of two blanks", [](OrvaneConfig& c) { c.Metadata.Name = "  "; },
         "metadata validation failed: metadata.name cannot have leading/trailing whitespace"},
        {"name with a no-break space", [](OrvaneConfig& c) { c.Metadata.Name = "web\u00a0"; },
         "metadata validation failed: metadata.name cannot have leading/trailing whitespace"},
        {"name with an ideographic space", [](OrvaneConfig& c) { c.Metadata.Name = "\u3000web"; },
         "metadata validation failed: metadata.name cannot have leading/trailing whitespace"},
        {"name with inner blank", [](OrvaneConfig& c) { c.Metadata.Name = "my web"; }, ""},
        {"no version", [](OrvaneConfig& c) { c.Metadata.AppVersion.clear(); c.Metadata.Organization.clear(); },
         "metadata validation failed: metadata.appVersion is required"},
        {"version with tab", [](OrvaneConfig& c) { c.Metadata.AppVersion = "\t1.0"; },
         "metadata validation failed: metadata.appVersion cannot have leading/trailing whitespace"},
        {"no organization", [](OrvaneConfig& c) { c.Metadata.Organization.clear(); },
         "metadata validation failed: metadata.organization is required"},
        {"organization with trailing blank", [](OrvaneConfig& c) { c.Metadata.Organization = "acme "; },
         "metadata validation failed: metadata.Organization cannot have leading/trailing whitespace"},
        {"neither app", [](OrvaneConfig& c) { c.Spec.DockerApp.reset(); c.Spec.InfraTemplate.clear(); },
         "spec validation failed: spec must define either k8sApp or dockerApp"},
        {"both apps before any other spec check",
         [](OrvaneConfig& c) { c.Spec.K8sApp = K8sApp{}; c.Spec.DockerApp = DockerApp{}; c.Spec.InfraTemplate.clear(); },
         "spec validation failed: spec cannot define both k8sApp and dockerApp"},
        {"k8s app without manifest",
         [](OrvaneConfig& c) { c.Spec.DockerApp.reset(); c.Spec.K8sApp = K8sApp{}; c.Spec.InfraTemplate.clear(); },
         "spec validation failed: k8sApp validation failed: manifestFile is required"},
        {"k8s manifest missing",
         [](OrvaneConfig& c) { c.Spec.DockerApp.reset(); c.Spec.K8sApp = K8sApp{"/nonexistent/k8s/web.yaml"}; },
         "spec validation failed: k8sApp validation failed: manifestFile does not exist: /nonexistent/k8s/web.yaml"},
        {"k8s manifest present", [](OrvaneConfig& c) { c.Spec.DockerApp.reset(); c.Spec.K8sApp = K8sApp{"/dev/null"}; }, ""},
        {"docker app without image even with manifest",
         [](OrvaneConfig& c) { c.Spec.DockerApp = DockerApp{"/dev/null", ""}; },
         "spec validation failed: dockerApp validation failed: image is required"},
        {"docker manifest missing", [](OrvaneConfig& c) { c.Spec.DockerApp->ManifestFile = "/nonexistent/m.yaml"; },
         "spec validation failed: dockerApp validation failed: manifestFile does not exist: /nonexistent/m.yaml"},
        {"no targets", [](OrvaneConfig& c) { c.Spec.InfraTemplate.clear(); c.Spec.Network = NetworkConfig{}; },
         "spec validation failed: infraTemplate is required and must contain at least one target"},
        {"third target without flavor", [](OrvaneConfig& c) { c.Spec.InfraTemplate[2].FlavorName.clear(); },
         "spec validation failed: infraTemplate[2] validation failed: flavorName is required"},
        {"first faulty target wins",
         [](OrvaneConfig& c) { c.Spec.InfraTemplate[1].Region.clear(); c.Spec.InfraTemplate[2] = {}; },
         "spec validation failed: infraTemplate[1] validation failed: region is required"},
        {"target fields in order", [](OrvaneConfig& c) { c.Spec.InfraTemplate[0] = {"EU", "", "", ""}; },
         "spec validation failed: infraTemplate[0] validation failed: cloudletOrg is required"},
        {"no cloudlet name", [](OrvaneConfig& c) { c.Spec.InfraTemplate[0].CloudletName.clear(); },
         "spec validation failed: infraTemplate[0] validation failed: cloudletName is required"},
        {"emptiness before white space", [](OrvaneConfig& c) { c.Spec.InfraTemplate[0] = {" EU", "op", "site", ""}; },
         "spec validation failed: infraTemplate[0] validation failed: flavorName is required"},
        {"region with blank", [](OrvaneConfig& c) { c.Spec.InfraTemplate[0].Region = "EU "; },
         "spec validation failed: infraTemplate[0] validation failed: region cannot have leading/trailing whitespace"},
        {"cloudlet org with blank", [](OrvaneConfig& c) { c.Spec.InfraTemplate[0].CloudletOrg = " op"; },
         "spec validation failed: infraTemplate[0] validation failed: cloudletOrg cannot have leading/trailing whitespace"},
        {"cloudlet name with line break", [](OrvaneConfig& c) { c.Spec.InfraTemplate[0].CloudletName = "site\n"; },
         "spec validation failed: infraTemplate[0] validation failed: cloudletName cannot have leading/trailing whitespace"},
        {"flavor with blank", [](OrvaneConfig& c) { c.Spec.InfraTemplate[0].FlavorName = " small"; },
         "spec validation failed: infraTemplate[0] validation failed: flavorName cannot have leading/trailing whitespace"},
        {"network without rules", [](OrvaneConfig& c) { c.Spec.Network->OutboundConnections.clear(); },
         "spec validation failed: network validation failed: outboundConnections is required when network is specified"},
        {"no network", [](OrvaneConfig& c) { c.Spec.Network.reset(); }, ""},
        {"no protocol", [](OrvaneConfig& c) { c.Spec.Network->OutboundConnections[0].Protocol.clear(); },
         "spec validation failed: network validation failed: outboundConnections[0] validation failed: protocol is required"},
        {"protocol in capitals", [](OrvaneConfig& c) { c.Spec.Network->OutboundConnections[0].Protocol = "TCP"; }, ""},
        {"udp and icmp", [](OrvaneConfig& c) {
             // Replaces the whole list, so both rules must pass. "Udp" shows that letter case is
             // ignored, port 1 for icmp is the lowest one allowed, and "x" is enough as a remote
             // range because only an empty one is refused.
             c.Spec.Network->OutboundConnections = {{"Udp", 53, 53, "x"}, {"icmp", 1, 1, "x"}};
         }, ""},
        {"sctp", [](OrvaneConfig& c) { c.Spec.Network->OutboundConnections[0].Protocol = "sctp"; },
         "spec validation failed: network validation failed: outboundConnections[0] validation failed: "
         "protocol must be one of: tcp, udp, icmp"},
        {"protocol with leading blank", [](OrvaneConfig& c) { c.Spec.Network->OutboundConnections[0].Protocol = " tcp"; },
         "spec validation failed: network validation failed: outboundConnections[0] validation failed: "
         "protocol must be one of: tcp, udp, icmp"},
        {"second rule port 0", [](OrvaneConfig& c) { c.Spec.Network->OutboundConnections.push_back({"icmp", 0, 0, "x"}); },
         "spec validation failed: network validation failed: outboundConnections[1] validation failed: "
         "portRangeMin must be between 1 and 65535"},
        {"max 65536", [](OrvaneConfig& c) { c.Spec.Network->OutboundConnections[0].PortRangeMax = 65536; },
         "spec validation failed: network validation failed: outboundConnections[0] validation failed: "
         "portRangeMax must be between 1 and 65535"},
        {"bounds 1 and 65535", [](OrvaneConfig& c) { c.Spec.Network->OutboundConnections[0] = {"tcp", 1, 65535, "x"}; }, ""},
        {"min above max", [](OrvaneConfig& c) { c.Spec.Network->OutboundConnections[0] = {"tcp", 443, 80, "x"}; },
         "spec validation failed: network validation failed: outboundConnections[0] validation failed: "
         "portRangeMin (443) cannot be greater than portRangeMax (80)"},
        {"no remote range", [](OrvaneConfig& c) { c.Spec.Network->OutboundConnections[0].RemoteCIDR.clear(); },
         "spec validation failed: network validation failed: outboundConnections[0] validation failed: remoteCIDR is required"},
        {"unknown strategy", [](OrvaneConfig& c) { c.Spec.DeploymentStrategy = "canary"; },
         "spec validation failed: deploymentStrategy validation failed: "
         "deploymentStrategy must be one of: recreate, blue-green, rolling"},
        {"strategy of blanks", [](OrvaneConfig& c) { c.Spec.DeploymentStrategy = "  "; },
         "spec validation failed: deploymentStrategy validation failed: "
         "deploymentStrategy must be one of: recreate, blue-green, rolling"},
        {"strategy with blanks and capitals", [](OrvaneConfig& c) { c.Spec.DeploymentStrategy = " Blue-Green "; }, ""},
        {"rolling", [](OrvaneConfig& c) { c.Spec.DeploymentStrategy = "ROLLING"; }, ""},
        {"batch sizes 1 and 50", [](OrvaneConfig& c) { c.Spec.Rolling = RollingConfig{50}; }, ""},
        {"rolling section without batch size", [](OrvaneConfig& c) { c.Spec.Rolling = RollingConfig{}; }, ""},
        {"batch size 0", [](OrvaneConfig& c) { c.Spec.Rolling = RollingConfig{0}; },
         "spec validation failed: rolling validation failed: batchSize must be between 1 and 50"},
        {"batch size 51, checked under recreate too",
         [](OrvaneConfig& c) { c.Spec.DeploymentStrategy = "recreate"; c.Spec.Rolling = RollingConfig{51}; },
         "spec validation failed: rolling validation failed: batchSize must be between 1 and 50"},
        {"negative batch size", [](OrvaneConfig& c) { c.Spec.Rolling = RollingConfig{-1}; },
         "spec validation failed: rolling validation failed: batchSize must be between 1 and 50"},
        {"strategy checked before the batch size",
         [](OrvaneConfig& c) { c.Spec.DeploymentStrategy = "canary"; c.Spec.Rolling = RollingConfig{0}; },
         "spec validation failed: deploymentStrategy validation failed: "
         "deploymentStrategy must be one of: recreate, blue-green, rolling"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Built anew for each case. With a shared record, the kind cleared by "no kind" would stay
        // empty and the cases after it would report that fault instead of their own.
        OrvaneConfig config = valid();
        c.change(config);
        // EXPECT_EQ lets the loop go on after a mismatch, so one run shows all the failing cases,
        // and the name tells them apart.
        EXPECT_EQ(message(config.Validate()), c.want) << c.name;
    }
}

// Called alone, the check knows no default: an empty name is no strategy. Only Validate skips it.
TEST(Validate, StrategyNameOnItsOwn) {
    // clang-format off
    const std::vector<std::pair<std::string, bool>> cases = {
        {"recreate", true}, {" Blue-Green ", true}, {"\tROLLING\n", true},
        {"", false},        {"  ", false},          {"canary", false},
    };
    // clang-format on
    for (const auto& [name, ok] : cases) {
        // This spec has no app and no targets, so Spec::Validate would stop long before the
        // strategy. Calling the strategy check directly avoids that.
        Spec s;
        s.DeploymentStrategy = name;
        EXPECT_EQ(message(s.ValidateDeploymentStrategy()),
                  ok ? "" : "deploymentStrategy must be one of: recreate, blue-green, rolling")
            << '"' << name << '"';
    }
    // The counterpart to the "" row above: the same empty name passes here, because Spec::Validate
    // does not call the strategy check for it.
    OrvaneConfig config = valid();
    config.Spec.DeploymentStrategy.clear();
    EXPECT_EQ(message(config.Validate()), "");
}

// Goes through the three states in turn: no rolling section, a section without a size, and a size
// given. The first two must both give 1, so code that asks for the size need not tell them apart.
TEST(Validate, RollingBatchSizeDefaultsToOne) {
    Spec s;
    EXPECT_EQ(s.GetRollingBatchSize(), 1);
    s.Rolling = RollingConfig{};
    EXPECT_EQ(s.GetRollingBatchSize(), 1);
    // Writing through the arrow needs the section to be present, which the assignment of an empty
    // RollingConfig above ensures; on an absent optional it would be undefined behaviour.
    s.Rolling->BatchSize = 7;
    EXPECT_EQ(s.GetRollingBatchSize(), 7);
}

// The parser takes a pointer, so it has a case that OrvaneConfig::Validate cannot have: null must
// give a message of its own.
TEST(Validate, ParserValidateNeedsAConfiguration) {
    ConfigParser parser;
    EXPECT_EQ(message(parser.Validate(nullptr)), "configuration cannot be nil");
    OrvaneConfig config = valid();
    // With a real configuration the parser is expected to return the same text as the record's own
    // check, without a further prefix.
    config.Metadata.Name.clear();
    EXPECT_EQ(message(parser.Validate(&config)), "metadata validation failed: metadata.name is required");
}

}  // namespace
}  // namespace orvane::config
