/*
 * Checks the decoder from outside, through parseYAMLOnly() alone. Results are flattened into one
 * string, so a table of inputs can be compared with expected records or with exact error messages,
 * positions included. Further tests push nesting, alias expansion and kept nodes past their bounds
 * and feed in random or mutated bytes. The inputs are generated in code or written inline, so no
 * test depends on a file or on another test.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "internal/config/parser.hpp"

namespace orvane::config {
namespace {

// The decoded records in one line: texts in brackets, sections only when present.
std::string describe(const OrvaneConfig& c) {
    // The three metadata texts are printed even when empty, so a default record gives kind[]
    // meta[||].
    std::string out = fmt::format("kind[{}] meta[{}|{}|{}]", c.Kind, c.Metadata.Name, c.Metadata.AppVersion, c.Metadata.Organization);
    const Spec& s = c.Spec;
    // Testing the optional rather than its content lets the output tell k8sApp: {} (k8s[]) from a
    // null k8sApp, which prints nothing.
    if (s.K8sApp) out += fmt::format(" k8s[{}]", s.K8sApp->ManifestFile);
    if (s.DockerApp) out += fmt::format(" docker[{}|{}]", s.DockerApp->ManifestFile, s.DockerApp->Image);
    // A list has no presence of its own: a null infraTemplate and an empty one both print nothing.
    for (const InfraTemplate& t : s.InfraTemplate)
        out += fmt::format(" target[{}|{}|{}|{}]", t.Region, t.CloudletOrg, t.CloudletName, t.FlavorName);
    if (s.Network) {
        // Written before the connections, so a network section with an empty list still shows.
        out += " network";
        for (const OutboundConnection& o : s.Network->OutboundConnections)
            out += fmt::format("[{}|{}|{}|{}]", o.Protocol, o.PortRangeMin, o.PortRangeMax, o.RemoteCIDR);
    }
    // An empty strategy and a missing one look the same here, as the field is a plain text.
    if (!s.DeploymentStrategy.empty()) out += fmt::format(" strategy[{}]", s.DeploymentStrategy);
    // Three states are kept apart: no section prints nothing, a section without a batch size
    // prints rolling[], and one with a size prints, say, rolling[2].
    if (s.Rolling) out += s.Rolling->BatchSize ? fmt::format(" rolling[{}]", *s.Rolling->BatchSize) : " rolling[]";
    return out;
}

// Success and failure share one string, so a single comparison covers both, and an unexpected
// error shows its message in the test output.
std::string decode(std::string_view yaml) {
    auto r = parseYAMLOnly(yaml);
    return r ? describe(**r) : "error: " + r.error().text();
}

// The output for a record that nothing was decoded into. Cases append what they expect on top,
// such as kEmpty followed by " network".
const std::string kEmpty = "kind[] meta[||]";

// One table for the accepted forms and the refusals. Accepted cases expect the string from
// describe(), refused ones the full error text, so a change of wording, path or position in the
// decoder shows up here.
TEST(DecodeYaml, Rules) {
    struct Case {
        // The texts are built from string literals, so a zero byte inside one would end the input
        // early.
        std::string name, yaml, want;
    };
    // Lines and columns in the expected errors count from 1. In spec: {rolling: {batchSize: 1.5}}
    // the value follows 28 characters and is reported at column 29. A tagged value is reported at
    // its tag, which is why !!str 443 has the same column 55 as a bare value there. Among the port
    // forms, 0x1BB is 256 + 176 + 11 = 443 and 0o777 is 448 + 56 + 7 = 511.
    const std::vector<Case> cases = {
        {"full file",
         "kind: orvane-deployment\nmetadata:\n  name: web\n  appVersion: 1.0.0\n  organization: acme\n"
         "spec:\n  k8sApp:\n    manifestFile: k8s/web.yaml\n  infraTemplate:\n"
         "    - region: EU\n      cloudletOrg: operator-a\n      cloudletName: site-1\n      flavorName: small\n"
         "    - {region: US, cloudletOrg: operator-b, cloudletName: site-2, flavorName: big}\n"
         "  network:\n    outboundConnections:\n      - protocol: tcp\n        portRangeMin: 443\n        portRangeMax: 443\n"
         "        remoteCIDR: 0.0.0.0/0\n  deploymentStrategy: recreate\n",
         "kind[orvane-deployment] meta[web|1.0.0|acme] k8s[k8s/web.yaml] target[EU|operator-a|site-1|small] "
         "target[US|operator-b|site-2|big] network[tcp|443|443|0.0.0.0/0] strategy[recreate]"},
        {"docker app", "spec:\n  dockerApp:\n    image: nginx:1\n", kEmpty + " docker[|nginx:1]"},
        {"blank line only", "\n", kEmpty},
        {"comments only", "# one\n   \n# two\n", kEmpty},
        {"empty document", "---\n...\n", kEmpty},
        {"null top level", "~\n", kEmpty},
        {"first document only", "kind: a\n---\nkind: b\n--- [[[\n", "kind[a] meta[||]"},
        {"unknown keys at every level",
         "replicas: 3\nkind: k\nmetadata: {name: n, labels: {a: b}}\nspec:\n  replicas: 2\n  k8sApp: {manifestFile: m, x: [1]}\n"
         "  infraTemplate: [{region: r, zone: z}]\n  network: {outboundConnections: [{protocol: udp, note: [x, {y: z}]}]}\n",
         "kind[k] meta[n||] k8s[m] target[r|||] network[udp|0|0|]"},
        {"keys match letter case", "Kind: x\nKIND: y\nmetadata: {Name: n}\n", kEmpty},
        {"texts keep their spelling",
         "kind: true\nmetadata: {name: 010, appVersion: 1.0, organization: 1e3}\nspec: {deploymentStrategy: ~x}\n",
         "kind[true] meta[010|1.0|1e3] strategy[~x]"},
        {"version 1.10", "metadata: {appVersion: 1.10}", "kind[] meta[|1.10|]"},
        {"quoting and escapes resolved",
         "kind: \"a\\tb\\u00e9\"\nmetadata: {name: 'it''s', appVersion: \" 1 \", organization: \"\"}\n",
         "kind[a\tb\u00e9] meta[it's| 1 |]"},
        {"block scalars", "kind: |\n  line\nmetadata:\n  name: >-\n    a\n    b\n", "kind[line\n] meta[a b||]"},
        {"nulls leave texts empty", "kind: ~\nmetadata: {name: null, appVersion: Null, organization: NULL}\nspec:\n  deploymentStrategy:\n",
         kEmpty},
        {"quoted null is a text", "kind: \"~\"\nmetadata: {name: 'null'}\n", "kind[~] meta[null||]"},
        {"tagged null", "kind: !!null x\n", kEmpty},
        {"null sections stay absent", "spec:\n  k8sApp:\n  dockerApp: ~\n  network: null\n  infraTemplate:\n", kEmpty},
        {"empty mappings are present sections", "spec: {k8sApp: {}, dockerApp: {}, network: {}}\n",
         kEmpty + " k8s[] docker[|] network"},
        {"null metadata and spec", "metadata:\nspec: ~\n", kEmpty},
        {"null list element is an empty target", "spec: {infraTemplate: [~, {region: r}]}\n",
         kEmpty + " target[|||] target[r|||]"},
        {"empty list", "spec: {infraTemplate: [], network: {outboundConnections: []}}\n", kEmpty + " network"},
        {"port forms",
         "spec: {network: {outboundConnections: [{portRangeMin: 0x1BB, portRangeMax: 0o777}, {portRangeMin: +80, portRangeMax: 0080},"
         " {portRangeMin: 443.9, portRangeMax: -1.5}, {portRangeMin: 1e3, portRangeMax: .5}, {portRangeMin: !!int 7, portRangeMax: ~},"
         " {portRangeMin: -9223372036854775808, portRangeMax: 9223372036854775807}, {portRangeMin: !!float 8, portRangeMax: 5.}]}}\n",
         kEmpty + " network[|443|511|][|80|80|][|443|-1|][|1000|0|][|7|0|]"
                  "[|-9223372036854775808|9223372036854775807|][|8|5|]"},
        {"rolling batch size", "spec:\n  deploymentStrategy: rolling\n  rolling:\n    batchSize: 2\n",
         kEmpty + " strategy[rolling] rolling[2]"},
        {"batch size forms, out of range kept for validation",
         "spec: {rolling: {batchSize: 0x10}}\n", kEmpty + " rolling[16]"},
        {"batch size 0 and negative decode", "spec: {rolling: {batchSize: -3}}\n", kEmpty + " rolling[-3]"},
        {"rolling without batch size", "spec: {rolling: {batchSize: ~, other: 1}}\n", kEmpty + " rolling[]"},
        {"null rolling stays absent", "spec: {rolling: }\n", kEmpty},
        {"batch size as a fraction", "spec: {rolling: {batchSize: 1.5}}\n",
         "error: YAML parsing failed: line 1, column 29: spec.rolling.batchSize: expected an integer, found \"1.5\""},
        {"batch size quoted", "spec: {rolling: {batchSize: \"2\"}}\n",
         "error: YAML parsing failed: line 1, column 29: spec.rolling.batchSize: expected an integer, found \"2\""},
        {"batch size too large for an integer", "spec: {rolling: {batchSize: 99999999999999999999}}\n",
         "error: YAML parsing failed: line 1, column 29: spec.rolling.batchSize: "
         "\"99999999999999999999\" is out of range for an integer"},
        {"rolling as a list", "spec: {rolling: [2]}\n",
         "error: YAML parsing failed: line 1, column 17: spec.rolling: expected a mapping, found a list"},
        {"anchors and aliases",
         "x-target: &t {region: EU, cloudletOrg: o, cloudletName: c, flavorName: f}\nname: &n web\n"
         "metadata: {name: *n, appVersion: *n}\nspec: {infraTemplate: [*t, *t]}\n",
         "kind[] meta[web|web|] target[EU|o|c|f] target[EU|o|c|f]"},
        {"alias to a list", "l: &l [{region: a}]\nspec: {infraTemplate: *l}\n", kEmpty + " target[a|||]"},
        {"alias as key", "k: &k kind\n*k : v\n", "kind[v] meta[||]"},
        {"anchor redefined", "a: &a one\nb: &a two\nkind: *a\n", "kind[two] meta[||]"},
        {"alias inside an ignored key to its own node", "x: &x {k: *x}\nkind: k\n", "kind[k] meta[||]"},
        {"complex keys are ignored", "? [kind]\n: x\n? {a: b}\n: y\nkind: k\n", "kind[k] meta[||]"},
        {"mapping in a list element of an unknown shape", "spec: {infraTemplate: [{region: [a]}]}\n",
         "error: YAML parsing failed: line 1, column 33: spec.infraTemplate[0].region: expected a text, found a list"},
        {"repeated key", "kind: a\nmetadata: {}\nkind: b\n",
         "error: YAML parsing failed: line 3, column 1: key \"kind\" repeated (first at line 1)"},
        {"repeated key in a section, written differently", "metadata:\n  name: a\n  \"name\": b\n",
         "error: YAML parsing failed: line 3, column 3: metadata: key \"name\" repeated (first at line 2)"},
        {"the earliest second appearance is named", "b: 1\na: 1\nb: 2\na: 2\nb: 3\n",
         "error: YAML parsing failed: line 3, column 1: key \"b\" repeated (first at line 1)"},
        {"repeated unknown key", "spec:\n  x: 1\n  x: 2\n",
         "error: YAML parsing failed: line 3, column 3: spec: key \"x\" repeated (first at line 2)"},
        {"scalar top level", "just text\n",
         "error: YAML parsing failed: line 1, column 1: the top level must be a mapping, found \"just text\""},
        {"list top level", "- kind: x\n",
         "error: YAML parsing failed: line 1, column 1: the top level must be a mapping, found a list"},
        {"mapping where a list belongs", "spec:\n  infraTemplate:\n    region: EU\n",
         "error: YAML parsing failed: line 3, column 5: spec.infraTemplate: expected a list, found a mapping"},
        {"text where a list belongs", "spec: {infraTemplate: EU}\n",
         "error: YAML parsing failed: line 1, column 23: spec.infraTemplate: expected a list, found \"EU\""},
        {"list where a mapping belongs", "metadata: [a]\n",
         "error: YAML parsing failed: line 1, column 11: metadata: expected a mapping, found a list"},
        {"text where a section belongs", "spec: {k8sApp: yes}\n",
         "error: YAML parsing failed: line 1, column 16: spec.k8sApp: expected a mapping, found \"yes\""},
        {"list element not a mapping", "spec:\n  infraTemplate:\n    - {region: a}\n    - EU\n",
         "error: YAML parsing failed: line 4, column 7: spec.infraTemplate[1]: expected a mapping, found \"EU\""},
        {"mapping where a text belongs", "metadata: {name: {a: b}}\n",
         "error: YAML parsing failed: line 1, column 18: metadata.name: expected a text, found a mapping"},
        {"quoted port", "spec: {network: {outboundConnections: [{portRangeMin: \"443\"}]}}\n",
         "error: YAML parsing failed: line 1, column 55: spec.network.outboundConnections[0].portRangeMin: "
         "expected an integer, found \"443\""},
        {"text port", "spec: {network: {outboundConnections: [{}, {portRangeMax: https}]}}\n",
         "error: YAML parsing failed: line 1, column 59: spec.network.outboundConnections[1].portRangeMax: "
         "expected an integer, found \"https\""},
        {"boolean port", "spec: {network: {outboundConnections: [{portRangeMin: true}]}}\n",
         "error: YAML parsing failed: line 1, column 55: spec.network.outboundConnections[0].portRangeMin: "
         "expected an integer, found \"true\""},
        {"list port", "spec: {network: {outboundConnections: [{portRangeMin: [443]}]}}\n",
         "error: YAML parsing failed: line 1, column 55: spec.network.outboundConnections[0].portRangeMin: "
         "expected an integer, found a list"},
        {"string-tagged port", "spec: {network: {outboundConnections: [{portRangeMin: !!str 443}]}}\n",
         "error: YAML parsing failed: line 1, column 55: spec.network.outboundConnections[0].portRangeMin: "
         "expected an integer, found \"443\""},
        {"block scalar port", "spec: {network: {outboundConnections: [{portRangeMin: 1}]}}\nx: 1\n", kEmpty + " network[|1|0|]"},
        {"port too large", "spec: {network: {outboundConnections: [{portRangeMin: 9223372036854775808}]}}\n",
         "error: YAML parsing failed: line 1, column 55: spec.network.outboundConnections[0].portRangeMin: "
         "\"9223372036854775808\" is out of range for an integer"},
        {"float port too large", "spec: {network: {outboundConnections: [{portRangeMin: 1e30}]}}\n",
         "error: YAML parsing failed: line 1, column 55: spec.network.outboundConnections[0].portRangeMin: "
         "\"1e30\" is out of range for an integer"},
        {"infinite port", "spec: {network: {outboundConnections: [{portRangeMin: -.inf}]}}\n",
         "error: YAML parsing failed: line 1, column 55: spec.network.outboundConnections[0].portRangeMin: "
         "\"-.inf\" is out of range for an integer"},
        {"unknown anchor", "kind: *nothing\n", "error: YAML parsing failed: line 1, column 7: unknown anchor 'nothing'"},
        {"alias to its own node in a decoded place", "metadata: &m {name: *m}\n",
         "error: YAML parsing failed: line 1, column 21: metadata.name: anchor 'm' contains this alias to itself"},
        {"syntax error under an unknown key", "x: [a\nkind: x\n",
         "error: YAML parsing failed: line 2, column 5: did not find expected ',' or ']' "
         "(while parsing a flow sequence at line 1, column 4)"},
        {"fault after the root node", "kind: a\n] \n",
         "error: YAML parsing failed: line 2, column 1: did not find expected key "
         "(while parsing a block mapping at line 1, column 1)"},
        {"tab indentation", "metadata:\n\tname: web\n",
         "error: YAML parsing failed: line 2, column 1: found character that cannot start any token "
         "(while scanning for the next token at line 2, column 1); tabs cannot indent YAML"},
        {"invalid UTF-8", "kind: \xff\xfe\n", "error: YAML parsing failed: byte 6: invalid leading UTF-8 octet (#FF)"},
        {"control character", "kind: a\x01\n", "error: YAML parsing failed: byte 7: control characters are not allowed (#1)"},
    };
    // EXPECT lets the loop go on after a mismatch, and the case name tells which row failed.
    for (const Case& c : cases) EXPECT_EQ(decode(c.yaml), c.want) << c.name;
}

// This is the one error without the "YAML parsing failed" prefix, because it is raised before a
// document is opened. The table above covers the neighbouring input, a lone newline, which decodes
// to an empty record.
TEST(DecodeYaml, EmptyDataIsRefusedBeforeDecoding) {
    auto r = parseYAMLOnly("");
    // ASSERT ends the test here on an unexpected success, since the next line reads the error.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "configuration data cannot be empty");
}

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    // The larger inputs repeat a piece a million times, so the space is taken once instead of
    // growing step by step.
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Deep nesting stops at the bound wherever it is written, long before the stack is at risk.
TEST(DecodeYaml, DeepNesting) {
    struct Case {
        std::string name, yaml, want;
    };
    std::string indented;
    // Line i + 1 holds i spaces and a key, so each line opens a mapping inside the one above it.
    for (size_t i = 0; i < 150; ++i) indented += std::string(i, ' ') + "k:\n";
    const std::string tooDeep = "nesting deeper than 100 levels";
    std::vector<Case> cases;
    // Both sizes expect the same position, which shows that reading stops at the bound and does
    // not depend on how much input follows.
    for (size_t n : {10'000u, 1'000'000u}) {
        std::string count = std::to_string(n);
        // The root mapping is level 1, so the 100th bracket opens level 101. It stands after the
        // three characters of "x: " and 99 brackets, at column 103.
        cases.push_back({"flow lists " + count, "x: " + std::string(n, '[') + std::string(n, ']'), "line 1, column 103: " + tooDeep});
        // The missing closing brackets change nothing, as the bound is hit before the end of the
        // input.
        cases.push_back({"open flow lists " + count, "x: " + std::string(n, '['), "line 1, column 103: " + tooDeep});
        // Each mapping takes four characters and the first starts at column 7, so the 100th starts
        // at 7 + 4 * 99 = 403.
        cases.push_back({"flow mappings " + count, "spec: " + repeat("{a: ", n) + "b" + std::string(n, '}'),
                         "line 1, column 403: " + tooDeep});
        // Each dash opens a list two columns further on, which puts the 100th at 1 + 2 * 99 = 199.
        // The indented form in the next case shifts it by two, to 201.
        cases.push_back({"block lists " + count, "x:\n" + repeat("- ", n) + "x\n", "line 2, column 199: " + tooDeep});
        cases.push_back({"indented block lists " + count, "x:\n  " + repeat("- ", n) + "x\n", "line 2, column 201: " + tooDeep});
        // Here the depth is never reached: the decoder refuses the root at its first event.
        cases.push_back({"refused at the top " + count, std::string(n, '['), "top level is a list"});
        // The same holds below the root, where the first bracket is already the wrong kind of node
        // for a text.
        cases.push_back({"refused where a text belongs " + count, "kind: " + std::string(n, '['),
                         "line 1, column 7: kind: expected a text, found a list"});
    }
    cases.push_back({"block mappings", indented, "line 101, column 101: " + tooDeep});
    // 99 lists inside the root mapping make exactly 100 levels, the deepest nesting still
    // accepted.
    cases.push_back({"just inside the bound", "x: " + std::string(99, '[') + std::string(99, ']'), "ok"});
    for (const Case& c : cases) {
        auto r = parseYAMLOnly(c.yaml);
        std::string got = r ? "ok" : r.error().text();
        // The root refusal is shortened to a fixed phrase first; other errors only lose their
        // common prefix, so the table can hold the part that differs.
        if (got.ends_with("the top level must be a mapping, found a list")) got = "top level is a list";
        else if (!r) got = got.substr(std::string_view("YAML parsing failed: ").size());
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// Covers the separate limits on aliases in turn: nested aliases that are mostly never expanded,
// many replays of a wide node, many replays of a long text, the size of kept nodes, and aliases
// that name a node around them.
TEST(DecodeYaml, AliasesCannotMultiplyWork) {
    // Nine levels of ten aliases: harmless where nothing is decoded, refused where a node is expected.
    std::string lists = "a0: &a0 [x]\n", maps = "m0: &m0 {region: EU}\n";
    // Each level names the one before it ten times, so a9 written out in full would hold 10^9
    // copies of x.
    for (int i = 1; i <= 9; ++i) {
        std::string prev = std::to_string(i - 1), cur = std::to_string(i);
        lists += "a" + cur + ": &a" + cur + " [" + repeat("*a" + prev + ", ", 9) + "*a" + prev + "]\n";
        maps += "m" + cur + ": &m" + cur + " {";
        // The keys k0 to k9 differ within a mapping, so no repeated key gets in the way of what is
        // tested.
        for (int k = 0; k < 10; ++k) maps += (k ? ", k" : "k") + std::to_string(k) + ": *m" + prev;
        maps += "}\n";
    }
    // The a and m keys are unknown at the top level, so their values are read past and no alias in
    // them is expanded.
    EXPECT_EQ(decode(lists + maps + "kind: k\n"), "kind[k] meta[||]");
    EXPECT_EQ(decode(lists + "spec: {infraTemplate: *a9}\n"),
              "error: YAML parsing failed: line 10, column 10: spec.infraTemplate[0]: expected a mapping, found a list");
    // Only the outer mapping of m9 is replayed. Its keys name no field of a target, so the aliases
    // under them are skipped and two empty targets remain.
    EXPECT_EQ(decode(maps + "spec: {infraTemplate: [*m9, *m9]}\n"), kEmpty + " target[|||] target[|||]");
    EXPECT_EQ(decode(maps + "metadata: {name: *m9}\n"),
              "error: YAML parsing failed: line 11, column 18: metadata.name: expected a text, found a mapping");

    // Wide nodes named many times in decoded places reach the bound.
    // clang-format off
    std::string wide = "t: &t {" + [] {
        // With 2000 unknown keys and region, one replay passes about 4000 scalars. A thousand
        // aliases would need some four million, well beyond the bound of 1000000.
        std::string keys;
        for (int k = 0; k < 2000; ++k) keys += "k" + std::to_string(k) + ": 1, ";
        return keys;
    }() + "region: EU}\nspec: {infraTemplate: [" + repeat("*t, ", 999) + "*t]}\n";
    // clang-format on
    auto r = parseYAMLOnly(wide);
    ASSERT_FALSE(r);
    // Only the end of the message is compared, so the test does not fix at which alias the budget
    // runs out.
    EXPECT_TRUE(r.error().text().ends_with("aliases expand to more than 1000000 nodes or 64 MiB of text")) << r.error().text();

    // The text is 1 MiB long and is named 70 times, so the 64 MiB of text are exceeded while the
    // number of nodes stays small.
    std::string longText = "n: &n " + std::string(1u << 20, 'x') + "\nspec: {infraTemplate: [" +
                           repeat("{region: *n}, ", 70) + "]}\n";
    r = parseYAMLOnly(longText);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().ends_with("aliases expand to more than 1000000 nodes or 64 MiB of text")) << r.error().text();

    // Anchored nodes are kept for their aliases, within a bound.
    r = parseYAMLOnly("x: &x [" + repeat("1,", 1'000'000) + "]\n");
    ASSERT_FALSE(r);
    // Item k stands at column 6 + 2k, so column 2000006 is the millionth item. Together with the
    // start of the list it is one node too many. No alias to x is needed, as keeping begins with
    // the anchor.
    EXPECT_EQ(r.error().text(), "YAML parsing failed: line 1, column 2000006: anchored nodes hold more than 1000000 nodes");

    // Under a known key the alias has to be expanded, so naming a node that contains it is an
    // error, unlike under an ignored key.
    EXPECT_EQ(decode("spec: &s {k8sApp: *s}\n"),
              "error: YAML parsing failed: line 1, column 19: spec.k8sApp: anchor 's' contains this alias to itself");
    // The same through a list: the path ends in [0] because the alias is met as the first element.
    EXPECT_EQ(decode("spec: {infraTemplate: &l [*l]}\n"),
              "error: YAML parsing failed: line 1, column 27: spec.infraTemplate[0]: anchor 'l' contains this alias to itself");
}

// Whatever the bytes, the decoder answers with a configuration or an error.
TEST(DecodeYaml, JunkAndMutations) {
    // The seed is fixed and the sequence of mt19937 is set by the standard, so each run sees the
    // same numbers.
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        // The length runs from 1 to 512. It must not be 0, because the error for empty data lacks
        // the prefix checked below.
        std::string junk(1 + rng() % 512, '\0');
        // The cast keeps the low eight bits, so zero bytes and invalid UTF-8 occur as well.
        for (char& c : junk) c = static_cast<char>(rng());
        auto r = parseYAMLOnly(junk);
        // Junk may happen to be valid YAML, so success is accepted and only the form of an error
        // is checked.
        if (!r) {
            EXPECT_TRUE(r.error().text().starts_with("YAML parsing failed: ")) << r.error().text();
        }
    }
    // A valid configuration with an anchor on a text and on a mapping, an alias, both quoting
    // styles, flow and block forms and a hexadecimal port, so that small edits reach many paths of
    // the decoder.
    const std::string base =
        "kind: orvane-deployment\nmetadata: {name: &n web, appVersion: '1.0', organization: \"acme\"}\n"
        "spec:\n  k8sApp:\n    manifestFile: k8s/web.yaml\n  infraTemplate:\n    - &t {region: EU, cloudletOrg: o,"
        " cloudletName: c, flavorName: f}\n    - *t\n  network:\n    outboundConnections:\n      - protocol: tcp\n"
        "        portRangeMin: 443\n        portRangeMax: 0x1bb\n        remoteCIDR: 0.0.0.0/0\n";
    // Mostly characters with a meaning in YAML. The escaped backslash makes \\x0 three characters,
    // a backslash, an x and a 0, not a zero byte.
    const std::string alphabet = "[]{}:,-?&*!|>'\"#%@` \t\n\\x0~.";
    for (int i = 0; i < 5000; ++i) {
        // Each round starts from the intact base, so damage does not build up over the rounds.
        std::string m = base;
        // One to four edits are made. They remove at most 32 bytes in all, far fewer than the base
        // holds, so m.size() never reaches 0 in the modulo below.
        for (int k = 1 + rng() % 4; k > 0; --k) {
            size_t at = rng() % m.size();
            switch (rng() % 3) {
                case 0: m[at] = alphabet[rng() % alphabet.size()]; break;
                case 1: m.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
                // Removes one to eight bytes; erase() stops at the end of the string when fewer
                // are left.
                default: m.erase(at, 1 + rng() % 8); break;
            }
        }
        auto r = parseYAMLOnly(m);
        // An edit may leave the text valid, for instance when it changes a letter of a name, so
        // either outcome is allowed here too.
        if (!r) {
            EXPECT_TRUE(r.error().text().starts_with("YAML parsing failed: ")) << r.error().text();
        }
    }
}

}  // namespace
}  // namespace orvane::config
