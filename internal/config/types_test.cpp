/*
 * Pins down the text and path rules behind a deployment file's queries, mostly with tables of
 * written and expected values. Paths are worked out from their text alone, so the directories
 * named here need not exist. The records are filled in by hand and not validated first, which lets
 * the tests show what the queries answer for combinations that Validate refuses. The byte-level
 * cases hold trimming to valid UTF-8.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/config/space.hpp"
#include "internal/config/types.hpp"
#include "internal/support/lower_case.hpp"

namespace orvane::config {
namespace {

// In "a/../../b" the first ".." removes "a", the second finds nothing left and is kept, so "../b"
// results. Three dots are an ordinary name.
TEST(Paths, CleanPathIsLexical) {
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "."},           {".", "."},           {"/", "/"},           {"//", "/"},
        {"a/b/", "a/b"},     {"a//b", "a/b"},      {"./a/./b", "a/b"},   {"a/../b", "b"},
        {"a/..", "."},       {"../a", "../a"},     {"../../a/..", "../.."}, {"a/../../b", "../b"},
        {"/..", "/"},        {"/../a/../..", "/"}, {"/a/b/../../..", "/"}, {"/x/./y/../z/", "/x/z"},
        {"...", "..."},      {"a/.../b", "a/.../b"},
    };
    // clang-format on
    for (const auto& [in, want] : cases) EXPECT_EQ(cleanPath(in), want) << in;
}

// The directory counts as text too: "../x" in "rel" is cleaned from "rel/../x" to "x", while in
// "." the dot is dropped first and ".." stays.
TEST(Paths, ManifestPathAgainstTheFilesDirectory) {
    struct Case {
        std::string file, dir, want;
    };
    const std::vector<Case> cases = {
        {"k8s/../app.yaml", "/srv/deploy", "/srv/deploy/app.yaml"},
        {"k8s/web.yaml", "/srv/deploy", "/srv/deploy/k8s/web.yaml"},
        {"/abs/app.yaml", "/srv/deploy", "/abs/app.yaml"},
        {"/abs/../app.yaml", "/srv", "/abs/../app.yaml"},  // absolute paths are kept as written
        {"", "/srv/deploy", ""},
        {"web.yaml", ".", "web.yaml"},
        {"web.yaml", "/", "/web.yaml"},
        {"../../../../x", "/srv", "/x"},
        {"../x", "rel", "x"},
        {"../x", ".", "../x"},
        {"sub/", "/d", "/d/sub"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(K8sApp{c.file}.GetManifestPath(c.dir), c.want) << c.file << " in " << c.dir;
        EXPECT_EQ((DockerApp{c.file, "img"}.GetManifestPath(c.dir)), c.want) << c.file << " in " << c.dir;
    }
}

TEST(Queries, StrategyTypeImageAndManifest) {
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> strategies = {
        {"", "recreate"},  {"Recreate", "recreate"}, {" Blue-Green ", "blue-green"}, {"\tROLLING\n", "rolling"},
        {"  ", ""},        {"canary", "canary"},     {"ROLL\u0130NG", "rolling"},    {"\u00a0recreate\u2003", "recreate"},
    };
    // clang-format on
    for (const auto& [written, want] : strategies) {
        // Two blanks give "" because the default stands in for an empty text only, and "canary"
        // comes back unchanged because the query does not check names.
        Spec s;
        s.DeploymentStrategy = written;
        EXPECT_EQ(s.GetDeploymentStrategy(), want) << written;
    }

    OrvaneConfig k8s;
    k8s.Spec.K8sApp = K8sApp{"/m/k8s.yaml"};
    EXPECT_EQ(k8s.GetDeploymentType(), "kubernetes");
    EXPECT_EQ(k8s.GetImagePath(), kDefaultImagePath);
    EXPECT_EQ(k8s.Spec.GetManifestFile(), "/m/k8s.yaml");
    EXPECT_TRUE(k8s.Spec.IsK8sApp());
    EXPECT_FALSE(k8s.Spec.IsDockerApp());

    OrvaneConfig docker;
    docker.Spec.DockerApp = DockerApp{"", "reg/app:2"};
    EXPECT_EQ(docker.GetDeploymentType(), "docker");
    EXPECT_EQ(docker.GetImagePath(), "reg/app:2");
    EXPECT_EQ(docker.Spec.GetManifestFile(), "");
    docker.Spec.DockerApp->Image.clear();
    EXPECT_EQ(docker.GetImagePath(), kDefaultImagePath);

    // Validate refuses a spec with both apps, but the queries still answer: manifest and type
    // follow the Kubernetes app, the image follows the Docker app.
    OrvaneConfig both;
    both.Spec.K8sApp = K8sApp{"/k"};
    both.Spec.DockerApp = DockerApp{"/d", "img"};
    EXPECT_EQ(both.Spec.GetManifestFile(), "/k");
    EXPECT_EQ(both.GetDeploymentType(), "kubernetes");
    EXPECT_EQ(both.GetImagePath(), "img");

    OrvaneConfig none;
    EXPECT_EQ(none.GetDeploymentType(), "docker");
    EXPECT_EQ(none.Spec.GetManifestFile(), "");
    EXPECT_EQ(kDefaultImagePath, "https://registry-1.docker.io/library/nginx:latest");
}

// Trimming must stop at malformed bytes: in the case with a whole U+3000 before a cut one, the
// first goes and the two stray bytes stay.
TEST(Text, TrimSpaceAndLowerCase) {
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> trims = {
        {"", ""},
        {"  ", ""},
        {" a b ", "a b"},
        {"\t\n\v\f\r a \r\n", "a"},
        {"\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000x\u3000", "x"},
        {"\u200bx\u200b", "\u200bx\u200b"},  // a zero-width space is no white space
        {"\xc0\xa0x\xe0\x80\xa0", "\xc0\xa0x\xe0\x80\xa0"},  // overlong blanks are not blanks
        {"x\xe3\x80", "x\xe3\x80"},          // a cut sequence at the end
        {"\xe3\x80\x80\xe3\x80", "\xe3\x80"},
        {"x \xf0\x9f\x98\x80 ", "x \xf0\x9f\x98\x80"},
    };
    // clang-format on
    for (const auto& [in, want] : trims) EXPECT_EQ(trimSpace(in), want) << in;
    EXPECT_TRUE(hasSurroundingSpace(" "));
    EXPECT_FALSE(hasSurroundingSpace("a b"));

    // Lower-casing is expected to map U+0130 to a plain "i" and the Kelvin sign to "k", yet to
    // leave U+00C9 and a stray byte alone.
    EXPECT_EQ(support::lowerCase("TCP"), "tcp");
    EXPECT_EQ(support::lowerCase("\u0130CMP"), "icmp");
    EXPECT_EQ(support::lowerCase("\u212Aa"), "ka");
    EXPECT_EQ(support::lowerCase("\u00c9\xff"), "\u00c9\xff");
}

}  // namespace
}  // namespace orvane::config
