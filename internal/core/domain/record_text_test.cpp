/*
 * Pins the exact text of records by comparing whole strings or, for ServerlessConfig, the stretch
 * around one field. Records start from defaults or from brace lists in declaration order, so the
 * expected strings also fix field order, empty values and number format.
 */
#include "internal/core/domain/record_text.hpp"

#include <gtest/gtest.h>

namespace orvane::domain {
namespace {

using support::Value;

// Sets the key and deployment and leaves the rest at defaults, so a test can show empty fields or
// fill in what it needs.
App webApp() {
    App a;
    a.Key = {"acme", "web", "1.0"};
    a.Deployment = "kubernetes";
    return a;
}

TEST(RecordText, ExamplesByteForByte) {
    EXPECT_EQ(recordTextRef(webApp()),
              "&{Key:{Organization:acme Name:web Version:1.0} Deployment:kubernetes ImageType: ImagePath: "
              "AllowServerless:false DefaultFlavor:{Name:} ServerlessConfig:<nil> DeploymentGenerator: "
              "DeploymentManifest: RequiredOutboundConnections:[] Fields:[]}");
    EXPECT_EQ(recordText(SecurityRule{443, 80, "tcp", "0.0.0.0/0"}),
              "{PortRangeMax:443 PortRangeMin:80 Protocol:tcp RemoteCIDR:0.0.0.0/0}");
    AppInstance inst;
    inst.Key = {"acme", "web-1", {"op", "site1"}};
    inst.AppKey = {"acme", "web", "1.0"};
    inst.Flavor = {"small"};
    EXPECT_EQ(recordText(inst),
              "{Key:{Organization:acme Name:web-1 CloudletKey:{Organization:op Name:site1}} "
              "AppKey:{Organization:acme Name:web Version:1.0} Flavor:{Name:small} State: PowerState: Fields:[]}");
}

TEST(RecordText, FullAppAmpersandOnlyOutermost) {
    App a = webApp();
    a.ImagePath = "reg.example/web:1";
    a.AllowServerless = true;
    a.DefaultFlavor = {"m4.small"};
    // An object without entries is still a present value and prints map[], unlike an absent
    // config, which prints <nil>.
    a.ServerlessConfig = Value{Value::Object{}};
    a.DeploymentGenerator = "kubernetes-basic";
    // Blanks, colons and line breaks in a value reach the text unchanged.
    a.DeploymentManifest = "apiVersion: v1\nkind: Pod\n";
    a.RequiredOutboundConnections = {{443, 80, "tcp", "0.0.0.0/0"}, {53, 53, "udp", "10.0.0.0/8"}};
    a.Fields = {"a", "b"};
    EXPECT_EQ(recordTextRef(a),
              "&{Key:{Organization:acme Name:web Version:1.0} Deployment:kubernetes ImageType: "
              "ImagePath:reg.example/web:1 AllowServerless:true DefaultFlavor:{Name:m4.small} ServerlessConfig:map[] "
              "DeploymentGenerator:kubernetes-basic DeploymentManifest:apiVersion: v1\nkind: Pod\n "
              "RequiredOutboundConnections:[{PortRangeMax:443 PortRangeMin:80 Protocol:tcp RemoteCIDR:0.0.0.0/0} "
              "{PortRangeMax:53 PortRangeMin:53 Protocol:udp RemoteCIDR:10.0.0.0/8}] Fields:[a b]}");
}

// Each config value is checked inside the text of an otherwise empty App. The object lists b
// before a but is expected with a first, and 1.0 is expected as 1 while 1e6 becomes 1e+06.
TEST(RecordText, ServerlessConfigValues) {
    const struct {
        Value v;
        const char* want;
    } cases[] = {
        {Value{}, "<nil>"},
        {Value{Value::Object{{"b", Value{Value::Array{Value{1.0}, Value{std::string("x")}, Value{}}}},
                             {"a", Value{true}}}},
         "map[a:true b:[1 x <nil>]]"},
        {Value{Value::Array{}}, "[]"},
        {Value{1e6}, "1e+06"},
    };
    for (const auto& c : cases) {
        App a;
        // This fills the optional even for Value{}, so the first case covers a present default
        // value; an absent one is covered by the first test.
        a.ServerlessConfig = c.v;
        const std::string text = recordText(a);
        // The next field's name closes the expected text, so a longer value that merely begins the
        // same way does not match.
        const std::string want = std::string("ServerlessConfig:") + c.want + " DeploymentGenerator:";
        EXPECT_NE(text.find(want), std::string::npos) << text;
    }
}

TEST(RecordText, SmallRecords) {
    EXPECT_EQ(recordText(AppKey{}), "{Organization: Name: Version:}");
    EXPECT_EQ(recordText(CloudletKey{"op", "s"}), "{Organization:op Name:s}");
    EXPECT_EQ(recordTextRef(AppInstanceKey{"o", "i", {"op", "s"}}), "&{Organization:o Name:i CloudletKey:{Organization:op Name:s}}");
    EXPECT_EQ(recordText(Flavor{"x"}), "{Name:x}");
    EXPECT_EQ(recordText(Location{}), "{Latitude:0 Longitude:0}");
    EXPECT_EQ(recordText(Location{52.52, -1.5e-05}), "{Latitude:52.52 Longitude:-1.5e-05}");
    EXPECT_EQ(recordText(SecurityRule{-1, 0, "", ""}), "{PortRangeMax:-1 PortRangeMin:0 Protocol: RemoteCIDR:}");
}

TEST(RecordText, Cloudlet) {
    Cloudlet c;
    c.Key = {"op", "site1"};
    c.Location = {48.1, 11.5};
    c.IpSupport = "dynamic";
    // The smallest 32-bit value, written as a subtraction because 2147483648 alone does not fit a
    // 32-bit int.
    c.NumDynamicIps = -2147483647 - 1;
    c.State = "ready";
    c.Flavor = {"big"};
    c.PhysicalName = "munich";
    c.Region = "EU";
    c.NotifySrvAddr = "127.0.0.1:50001";
    EXPECT_EQ(recordText(c),
              "{Key:{Organization:op Name:site1} Location:{Latitude:48.1 Longitude:11.5} IpSupport:dynamic "
              "NumDynamicIps:-2147483648 State:ready Flavor:{Name:big} PhysicalName:munich Region:EU "
              "NotifySrvAddr:127.0.0.1:50001}");
    // Nested records keep their braces and names even when their members are empty or zero.
    EXPECT_EQ(recordText(Cloudlet{}),
              "{Key:{Organization: Name:} Location:{Latitude:0 Longitude:0} IpSupport: NumDynamicIps:0 State: "
              "Flavor:{Name:} PhysicalName: Region: NotifySrvAddr:}");
}

}  // namespace
}  // namespace orvane::domain
