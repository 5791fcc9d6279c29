/*
 * Pins the exact JSON that wire records and request bodies are written as, how answer entries are
 * read back, and how wire records convert to and from domain records. Expected results are whole
 * strings or whole records, so a change in member order, in a left-out member or in the wording of
 * an error fails here. Reading is tested in layers: one entry through the decode functions, then a
 * whole body through the stream parsers, then the same body fed to a reader in pieces and blocks,
 * and each layer must agree with the one below it. The tests share no state and can run in any
 * order; the tables give each case a name or print its text, so that a failure can be traced to
 * its input.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal/adapters/driven/orvane/client.hpp"
#include "internal/adapters/driven/orvane/streams.hpp"
#include "internal/adapters/driven/orvane/types.hpp"

namespace orvane::platform {
namespace {

using support::Value;

// Request bodies write themselves through the virtual WriteJson, so toJson, which needs a free
// writeJson overload for the record, does not serve them. The writer is local, so each call yields
// one complete document.
std::string bodyJson(const http::JsonBody& b) {
    support::JsonWriter w;
    b.WriteJson(w);
    return w.take();
}

// Compares output byte for byte. Together the cases fix which members are written even when empty
// (an organization, a default flavor's name, the rule list) and which are left out when empty
// (message, name and version of an app key, deployment, fields).
TEST(WireJson, RecordsAndBodies) {
    // Every member is set to something other than its default, so the "full app" case shows the
    // complete member order, with message first although it comes from the base struct.
    App full;
    full.Message = "m";
    full.Key = {"org", "name", "1.0"};
    full.Deployment = "kubernetes";
    full.ImageType = "ImageTypeDocker";
    full.ImagePath = "reg/img:1";
    full.AllowServerless = true;
    full.DefaultFlavor.Name = "small";
    // The members are given as z, a but expected as a, z: an object's members are written in
    // sorted order, not in the order they were added.
    full.ServerlessConfig = Value{Value::Object{{"z", Value{1.5}}, {"a", Value{true}}}};
    full.DeploymentGenerator = "kubernetes-basic";
    full.DeploymentManifest = "kind: x\n";
    // The aggregate follows the field order of SecurityRule, where the maximum comes first: 443 is
    // PortRangeMax and 80 is PortRangeMin. Swapping the two fields in the struct would silently
    // swap the ports here and in other brace-initialized rules.
    full.RequiredOutboundConnections = std::vector<SecurityRule>{{443, 80, "tcp", "0.0.0.0/0"}};
    full.Fields = {"1", "2"};

    // Present but empty differs from absent. An engaged optional holding no rules is written as
    // [], while the disengaged one in App{} is written as null; likewise an empty config object is
    // written as {}.
    App emptyLists;
    emptyLists.RequiredOutboundConnections = std::vector<SecurityRule>{};
    emptyLists.ServerlessConfig = Value{Value::Object{}};

    // The optional is engaged here but holds a null Value. The writer treats that like no config
    // at all and leaves the member out, so checking only whether the optional has a value would
    // not be enough.
    App nullConfig;
    nullConfig.ServerlessConfig = Value{};

    // The app key has an empty version, which the expected text leaves out, while both parts of
    // the cloudlet key are written, as they are in the empty instance too.
    AppInstance inst;
    inst.Message = "hi";
    inst.Key = {"o", "i", {"co", "cn"}};
    inst.AppKey = {"ao", "an", ""};
    inst.Flavor.Name = "f";
    inst.State = "Ready";
    inst.PowerState = "On";
    inst.Fields = {"x"};

    // Only the region is set, so the app inside is the empty app: the case shows the order of the
    // two outer members and that nothing else is added around them.
    NewAppInput newApp;
    newApp.Region = "EU";
    AppFilter appFilter;
    // An empty organization is still written, but an empty version is not, so this filter's key
    // becomes {"organization":"","name":"n"}.
    appFilter.App.Key = {"", "n", ""};
    appFilter.Region = "US";
    NewAppInstanceInput newInst;
    newInst.Region = "EU";
    AppInstanceFilter instFilter;
    // Unlike an app key, an instance key keeps its empty parts: setting only the organization
    // still sends name and both cloudlet parts as "".
    instFilter.AppInstance.Key.Organization = "O";
    instFilter.Region = "EU";

    struct Case {
        std::string name, got, want;
    };
    // The text is built while the table is initialized, so the records above must be complete by
    // this point; a later change to one of them would not reach its case.
    const std::vector<Case> cases = {
        {"empty app key keeps organization", toJson(AppKey{}), R"({"organization":""})"},
        {"app key", toJson(AppKey{"o", "n", "v"}), R"({"organization":"o","name":"n","version":"v"})"},
        {"rule max before min", toJson(SecurityRule{443, 80, "tcp", "10.0.0.0/8"}),
         R"({"port_range_max":443,"port_range_min":80,"protocol":"tcp","remote_cidr":"10.0.0.0/8"})"},
        {"empty rule", toJson(SecurityRule{}), R"({"port_range_max":0,"port_range_min":0,"protocol":"","remote_cidr":""})"},
        {"empty app", toJson(App{}),
         R"({"key":{"organization":""},"defaultFlavor":{"name":""},"required_outbound_connections":null})"},
        {"full app", toJson(full),
         R"({"message":"m","key":{"organization":"org","name":"name","version":"1.0"},"deployment":"kubernetes",)"
         R"("image_type":"ImageTypeDocker","image_path":"reg/img:1","allow_serverless":true,"defaultFlavor":{"name":"small"},)"
         R"("serverless_config":{"a":true,"z":1.5},"deployment_generator":"kubernetes-basic","deployment_manifest":"kind: x\n",)"
         R"("required_outbound_connections":[{"port_range_max":443,"port_range_min":80,"protocol":"tcp","remote_cidr":"0.0.0.0/0"}],)"
         R"("fields":["1","2"]})"},
        {"present but empty list and config", toJson(emptyLists),
         R"({"key":{"organization":""},"defaultFlavor":{"name":""},"serverless_config":{},"required_outbound_connections":[]})"},
        {"null config is left out", toJson(nullConfig),
         R"({"key":{"organization":""},"defaultFlavor":{"name":""},"required_outbound_connections":null})"},
        {"empty instance", toJson(AppInstance{}),
         R"({"key":{"organization":"","name":"","cloudlet_key":{"organization":"","name":""}},"app_key":{"organization":""},"flavor":{"name":""}})"},
        {"full instance", toJson(inst),
         R"({"message":"hi","key":{"organization":"o","name":"i","cloudlet_key":{"organization":"co","name":"cn"}},)"
         R"("app_key":{"organization":"ao","name":"an"},"flavor":{"name":"f"},"state":"Ready","power_state":"On","fields":["x"]})"},
        {"html-safe text", toJson(AppKey{"<a>&b", "", ""}), R"({"organization":"\u003ca\u003e\u0026b"})"},
        {"create app body: region first", bodyJson(newApp),
         R"({"region":"EU","app":{"key":{"organization":""},"defaultFlavor":{"name":""},"required_outbound_connections":null}})"},
        {"app filter: region last", bodyJson(appFilter),
         R"({"app":{"key":{"organization":"","name":"n"},"defaultFlavor":{"name":""},"required_outbound_connections":null},"region":"US"})"},
        {"create instance body", bodyJson(newInst),
         R"({"region":"EU","appinst":{"key":{"organization":"","name":"","cloudlet_key":{"organization":"","name":""}},"app_key":{"organization":""},"flavor":{"name":""}}})"},
        {"instance filter names every key part", bodyJson(instFilter),
         R"({"appinst":{"key":{"organization":"O","name":"","cloudlet_key":{"organization":"","name":""}},"app_key":{"organization":""},"flavor":{"name":""}},"region":"EU"})"},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the name tells
    // which one failed.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// Covers the text of the error built by hand, then the error that handleErrorResponse builds from
// an answer, including how it is found again after being wrapped.
TEST(APIError, TextAndChain) {
    APIError e;
    e.StatusCode = 409;
    // With Code and Messages empty, both members are left out and only the status remains.
    EXPECT_EQ(e.text(), R"(API error: {"status_code":409})");
    e.Code = "X";
    // The second message is itself JSON. It must come out as a string with its quotes escaped, not
    // as a nested object, or the record would change shape with what the server sent.
    e.Messages = {"CreateApp failed with status 409", R"({"message":"exists"})"};
    // Body is kept for callers that inspect the error, but it must not appear in the text; the
    // comparison below would fail if it did.
    e.Body = "never shown";
    EXPECT_EQ(e.text(),
              R"(API error: {"status_code":409,"code":"X","messages":["CreateApp failed with status 409","{\"message\":\"exists\"}"]})");

    http::Response resp{409, "abc"};
    // Wrapping puts another error around the APIError, so find has to walk the chain to reach it.
    // Callers that decide by status depend on this still working after context has been added.
    auto wrapped = support::wrap("outer", handleErrorResponse(resp, "CreateApp"));
    auto* api = wrapped.find<APIError>();
    // ASSERT is needed because the pointer is dereferenced in the checks that follow.
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->StatusCode, 409);
    // The first message is made from the operation's name and the status, the second is the body
    // as received. No code is set, which is why the text below has no "code" member.
    EXPECT_EQ(api->Messages, (std::vector<std::string>{"CreateApp failed with status 409", "abc"}));
    EXPECT_EQ(api->Body, "abc");
    EXPECT_EQ(api->text(), R"(API error: {"status_code":409,"messages":["CreateApp failed with status 409","abc"]})");
    // The APIError is the end of the chain: it carries the server's answer and wraps no further
    // cause.
    EXPECT_FALSE(api->unwrap());

    // An empty body still gives a second message, the empty string, so the list has two entries
    // whether or not the server explained itself.
    http::Response empty{500, ""};
    EXPECT_EQ(handleErrorResponse(empty, "ShowApps").text(),
              R"(API error: {"status_code":500,"messages":["ShowApps failed with status 500",""]})");

    http::Response cut{400, "start", 1234};  // the transport kept only the start of the body
    // The count of bytes cut is added to the message, so a reader of the error can tell a
    // shortened body from a complete one.
    EXPECT_EQ(handleErrorResponse(cut, "ShowApps").text(),
              R"(API error: {"status_code":400,"messages":["ShowApps failed with status 400","start... [1234 more bytes cut]"]})");
}

// Reads an entry that is expected to be valid. On failure the reason is reported and an empty App
// is returned, so the caller's loop can go on; the case is already marked as failed, even where an
// empty App is what it wanted. The error is only touched when the check fails, because gtest
// evaluates the streamed message only then.
App decodedApp(const std::string& raw) {
    auto r = decodeAppResponse(raw);
    EXPECT_TRUE(r) << raw << ": " << r.error().text();
    return r ? r->Data : App{};
}

// Each wanted record starts as an empty App with only the expected members set. As whole records
// are compared, a member that is filled by mistake fails the case just as a missing one does.
TEST(ReadingRules, AcceptedEntries) {
    App key;
    key.Key = {"o", "n", "v"};
    App withRules;
    // The middle rule comes from a null list element, which keeps its place as an empty rule. The
    // last holds the smallest 64-bit integer, written as a subtraction because 9223372036854775808
    // does not fit the signed type before the minus is applied. Its minimum is given as -0 in the
    // input and reads as plain 0.
    withRules.RequiredOutboundConnections = std::vector<SecurityRule>{{443, 80, "tcp", "c"}, {}, {-9223372036854775807 - 1, 0, "", ""}};
    App emptyRules;
    emptyRules.RequiredOutboundConnections = std::vector<SecurityRule>{};
    App config;
    // Numbers in the free-form config are doubles, so the 30-digit integer
    // 123456789012345678901234567890 becomes the nearest one, 1.2345678901234568e+29. Of the two
    // "dup" members the later one, 2, is kept.
    config.ServerlessConfig =
        Value{Value::Object{{"a", Value{Value::Array{Value{1.0}, Value{"s"}, Value{false}, Value{}}}},
                            {"big", Value{1.2345678901234568e+29}},
                            {"dup", Value{2.0}}}};
    // The config may be any JSON value, not just an object; here it is a plain string.
    App scalarConfig;
    scalarConfig.ServerlessConfig = Value{std::string("text")};
    App tinyConfig;  // too small for a double is zero, not an error
    tinyConfig.ServerlessConfig = Value{Value::Array{Value{0.0}, Value{-0.0}, Value{Value::Object{{"\xc3\xa9", Value{"\n"}}}}}};
    App message;
    message.Message = "oops";
    // Shared by two cases that give the exact spelling before and after a folded one. Both want
    // "exact", so the choice cannot depend on order alone.
    App exactWins;
    exactWins.Deployment = "exact";
    // Order decides only between members of the same spelling: "first" is overwritten by "second".
    App lastWins;
    lastWins.Deployment = "second";
    // Matching without regard to case goes beyond ASCII. The input spells "key" with the Kelvin
    // sign U+212A, which folds to k, and the s of "allow_serverless" with the long s U+017F, so
    // lowering ASCII letters alone would miss both members.
    App folded;
    folded.Key.Name = "kelvin";
    folded.AllowServerless = true;
    // A null inside a list of strings becomes an empty string and is not dropped, so later
    // elements keep their positions.
    App fields;
    fields.Fields = {"a", "", "b"};
    App flavor;
    flavor.DefaultFlavor.Name = "m";
    // Each byte that is not part of valid UTF-8 reads as U+FFFD, wherever it stands.
    const std::string bad = "\xef\xbf\xbd";
    // Replacement is done byte by byte: the cut sequence e2 82 before the x gives two U+FFFD, not
    // one. It applies to keys, list elements, and both names and values inside the config, while
    // the broken name of an unknown member is simply skipped.
    App repaired;
    repaired.Key.Name = "a" + bad + "b";
    repaired.Deployment = bad + bad + "x";
    repaired.Fields = {bad, "ok\n" + bad};
    repaired.ServerlessConfig = Value{Value::Object{{"k" + bad, Value{"v" + bad}}}};

    struct Case {
        std::string name, raw;
        App want;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"null entry", "null", {}},
        {"empty object", "{}", {}},
        {"null data", R"({"data":null})", {}},
        {"empty data", R"({"data":{}})", {}},
        {"only an empty message", R"({"data":{"message":""}})", {}},
        {"unknown members at every depth", R"({"x":[1,{"y":2}],"data":{"zz":{"a":[{}]},"key":{"organization":"o","name":"n","version":"v","extra":1e999}},"result":123456789012345678901234567890})",
         key},
        {"member names without regard to case", R"({"Data":{"KEY":{"Organization":"o","nAmE":"n","version":"v"}}})", key},
        {"nulls leave fields empty", R"({"data":{"key":null,"deployment":null,"allow_serverless":null,"required_outbound_connections":null,"fields":null,"serverless_config":null,"defaultFlavor":null}})",
         {}},
        {"rules in order, null rule empty", R"({"data":{"required_outbound_connections":[{"port_range_max":443,"port_range_min":80,"protocol":"tcp","remote_cidr":"c"},null,{"port_range_max":-9223372036854775808,"port_range_min":-0}]}})",
         withRules},
        {"empty rule list is present", R"({"data":{"required_outbound_connections":[]}})", emptyRules},
        {"generic config", R"({"data":{"serverless_config":{"a":[1,"s",false,null],"big":123456789012345678901234567890,"dup":1,"dup":2}}})",
         config},
        {"scalar config", R"({"data":{"serverless_config":"text"}})", scalarConfig},
        {"tiny numbers and escapes in config", R"({"data":{"serverless_config":[1e-400,-0,{"\u00e9":"\n"}]}})", tinyConfig},
        {"message entry", R"({"data":{"message":"oops"}})", message},
        {"exact spelling wins over folded", R"({"data":{"deployment":"exact","Deployment":"folded"}})", exactWins},
        {"exact spelling wins even first", R"({"data":{"DEPLOYMENT":"folded","deployment":"exact"}})", exactWins},
        {"last of equal spellings wins", R"({"data":{"deployment":"first","deployment":"second"}})", lastWins},
        {"non-ASCII letters that fold", "{\"data\":{\"\xe2\x84\xaa" "ey\":{\"name\":\"kelvin\"},\"allow_\xc5\xbf" "erverless\":true}}", folded},
        {"escaped member names", R"({"d\u0061ta":{"fields":["a",null,"b"]}})", fields},
        {"capitals in the member's own name", R"({"data":{"DEFAULTFLAVOR":{"NAME":"m"}}})", flavor},
        {"capitals folded either way", R"({"data":{"defaultflavor":{"name":"m"}}})", flavor},
        {"bytes that are not UTF-8", "{\"data\":{\"key\":{\"name\":\"a\xff" "b\"},\"deployment\":\"\xe2\x82" "x\",\"x\xc0\":\"\xc0\","
                                     "\"fields\":[\"\xed\",\"ok\\n\xf8\"],\"serverless_config\":{\"k\x80\":\"v\xfe\"}}}", repaired},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(decodedApp(c.raw), c.want) << c.name;
}

// The wording is compared in full. It names the JSON kind found, the path from the entry down to
// the field, and the type expected there.
TEST(ReadingRules, RefusedEntries) {
    struct Case {
        std::string name, raw, error;
    };
    // A path has no list index: a bad port in a rule is reported under
    // required_outbound_connections.port_range_max. The type is that of the value refused, so an
    // object given for the whole fields list says []string, while a number inside it says string.
    // A losing spelling such as "Deployment" is reported under the member's own name. The literal
    // is quoted only when a number is of the right kind but cannot be held, as 80.5 or 1e2 for an
    // integer.
    const std::vector<Case> cases = {
        {"array entry", "[]", "json: cannot unmarshal array into value of type Response"},
        {"string entry", R"("x")", "json: cannot unmarshal string into value of type Response"},
        {"number entry", "5", "json: cannot unmarshal number into value of type Response"},
        {"data not an object", R"({"data":[]})", "json: cannot unmarshal array into field data of type App"},
        {"key as text", R"({"data":{"key":"o/n"}})", "json: cannot unmarshal string into field data.key of type AppKey"},
        {"number for text", R"({"data":{"key":{"name":5}}})", "json: cannot unmarshal number into field data.key.name of type string"},
        {"fraction for integer", R"({"data":{"required_outbound_connections":[{"port_range_max":80.5}]}})",
         "json: cannot unmarshal number 80.5 into field data.required_outbound_connections.port_range_max of type int64"},
        {"whole number with fraction", R"({"data":{"required_outbound_connections":[{"port_range_min":80.0}]}})",
         "json: cannot unmarshal number 80.0 into field data.required_outbound_connections.port_range_min of type int64"},
        {"exponent for integer", R"({"data":{"required_outbound_connections":[{"port_range_max":1e2}]}})",
         "json: cannot unmarshal number 1e2 into field data.required_outbound_connections.port_range_max of type int64"},
        {"integer beyond 64 bits", R"({"data":{"required_outbound_connections":[{"port_range_max":9223372036854775808}]}})",
         "json: cannot unmarshal number 9223372036854775808 into field data.required_outbound_connections.port_range_max of type int64"},
        {"text for integer", R"({"data":{"required_outbound_connections":[{"port_range_max":"80"}]}})",
         "json: cannot unmarshal string into field data.required_outbound_connections.port_range_max of type int64"},
        {"number for bool", R"({"data":{"allow_serverless":1}})",
         "json: cannot unmarshal number into field data.allow_serverless of type bool"},
        {"text for bool", R"({"data":{"allow_serverless":"true"}})",
         "json: cannot unmarshal string into field data.allow_serverless of type bool"},
        {"object for list", R"({"data":{"fields":{}}})", "json: cannot unmarshal object into field data.fields of type []string"},
        {"number in text list", R"({"data":{"fields":["a",1]}})", "json: cannot unmarshal number into field data.fields of type string"},
        {"rule not an object", R"({"data":{"required_outbound_connections":[1]}})",
         "json: cannot unmarshal number into field data.required_outbound_connections of type SecurityRule"},
        {"losing spelling is still checked", R"({"data":{"deployment":"x","Deployment":5}})",
         "json: cannot unmarshal number into field data.deployment of type string"},
        {"config number out of range", R"({"data":{"serverless_config":{"n":1e400}}})",
         "json: cannot unmarshal number 1e400 into field data.serverless_config of type float64"},
    };
    for (const auto& c : cases) {
        auto r = decodeAppResponse(c.raw);
        // ASSERT ends the test at the first entry that is wrongly accepted, because the next line
        // reads the error, which exists only on failure.
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().text(), c.error) << c.name;
    }
}

// The entry is walked in place: escapes, number limits and what may stand in members that
// are skipped, each through the whole stream reader as well as alone.
TEST(ReadingRules, TextWalkedInPlace) {
    // 3000 nested arrays in an unknown member must be skipped without hitting a depth limit. The
    // config, which is built as a value, does have one: 1002 levels there give "exceeded max
    // depth".
    const std::string deep = std::string(3000, '[') + std::string(3000, ']');
    // Builds 1500 objects nested through their member "a" with the number 1 innermost, so skipping
    // is also tried where a name and a colon stand at each level.
    const std::string deepObject = [] {
        std::string s;
        for (int i = 0; i < 1500; ++i) s += "{\"a\":";
        return s + "1" + std::string(1500, '}');
    }();
    // An empty error means the entry must be read and its Deployment compared; otherwise
    // deployment is not looked at.
    struct Case {
        std::string name, raw;
        std::string deployment;  // wanted Deployment, when error is empty
        std::string error;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"escapes in names and values", R"({"d\u0061ta":{"d\u0065ployment":"a\"b\\c\/d\b\f\n\r\t\u00e9\u20ac\ud83d\ude00\uD83D\uDE00"}})",
         "a\"b\\c/d\b\f\n\r\t\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf0\x9f\x98\x80", ""},
        {"escaped NUL kept", R"({"data":{"deployment":"x\u0000y"}})", std::string("x\0y", 3), ""},
        {"white space everywhere", " {\n \"data\" : {\t\"deployment\" : \"d\" , \"key\" : { } } \r\n} ", "d", ""},
        // An unpaired surrogate escape reads as U+FFFD, as a byte that is not UTF-8 does.
        {"lone high surrogate", R"({"data":{"deployment":"\ud83d"}})", "\xef\xbf\xbd", ""},
        {"high surrogate before a plain escape", R"({"data":{"deployment":"\ud83d\u0041"}})", "\xef\xbf\xbd" "A", ""},
        {"lone low surrogate", R"({"data":{"deployment":"a\ude00b"}})", "a\xef\xbf\xbd" "b", ""},
        {"high surrogate before a pair", R"({"data":{"deployment":"\ud800\ud800\udc00"}})", "\xef\xbf\xbd\xf0\x90\x80\x80", ""},
        {"low before high", R"({"data":{"deployment":"\udc00\ud800\n"}})", "\xef\xbf\xbd\xef\xbf\xbd\n", ""},
        {"lone surrogate in a name", R"({"x\ud83d":1,"data":{"deployment":"d"}})", "d", ""},
        {"lone surrogate in the name of a field", R"({"data":{"deployment\ud83d":"x","deployment":"d"}})", "d", ""},
        {"lone surrogate in a losing spelling", R"({"data":{"deployment":"d","Deployment":"\ud83d"}})", "d", ""},
        {"lone surrogate in a skipped member", R"({"data":{"x":"\ud83d","deployment":"d"}})", "d", ""},
        {"invalid UTF-8 in a skipped member", "{\"data\":{\"x\":\"\xff\",\"deployment\":\"d\"}}", "d", ""},
        {"cut UTF-8 sequence", "{\"data\":{\"deployment\":\"\xe2\x82\"}}", "\xef\xbf\xbd\xef\xbf\xbd", ""},
        {"big numbers skipped", R"({"data":{"n":123456789012345678901234567890e99999,"m":-0.0e-0,"deployment":"d"}})", "d", ""},
        {"deep arrays skipped", "{\"data\":{\"x\":" + deep + ",\"deployment\":\"d\"}}", "d", ""},
        {"deep objects skipped", "{\"x\":" + deepObject + ",\"data\":{\"deployment\":\"d\"}}", "d", ""},
        {"folded name inside a list", R"({"data":{"required_outbound_connections":[{"PORT_range_MAX":9223372036854775807}]}})", "", ""},
        {"below int64", R"({"data":{"required_outbound_connections":[{"port_range_min":-9223372036854775809}]}})", "",
         "json: cannot unmarshal number -9223372036854775809 into field data.required_outbound_connections.port_range_min of type int64"},
        {"capital exponent", R"({"data":{"required_outbound_connections":[{"port_range_max":1E2}]}})", "",
         "json: cannot unmarshal number 1E2 into field data.required_outbound_connections.port_range_max of type int64"},
        {"negative zero fraction", R"({"data":{"required_outbound_connections":[{"port_range_max":-0.0}]}})", "",
         "json: cannot unmarshal number -0.0 into field data.required_outbound_connections.port_range_max of type int64"},
        {"config too deep", "{\"data\":{\"serverless_config\":" + std::string(1002, '[') + std::string(1002, ']') + "}}", "",
         "json: exceeded max depth"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The same text goes through the single-entry decoder and the stream parser, which must
        // agree on both the record and the wording of a failure.
        auto alone = decodeAppResponse(c.raw);
        http::Response resp{200, c.raw};
        auto streamed = parseStreamingResponse(resp);
        if (c.error.empty()) {
            ASSERT_TRUE(alone) << c.name << ": " << alone.error().text();
            EXPECT_EQ(alone->Data.Deployment, c.deployment) << c.name;
            ASSERT_TRUE(streamed) << c.name << ": " << streamed.error().text();
            // One entry must give exactly one record. The count is asserted first because front()
            // on an empty list is undefined.
            ASSERT_EQ(streamed->size(), 1u) << c.name;
            EXPECT_EQ(streamed->front(), alone->Data) << c.name;
        } else {
            // These failures concern types, ranges or depth and not syntax, so the streamed text
            // carries no "failed to decode JSON line" prefix and equals the one given for the
            // entry alone.
            ASSERT_FALSE(alone) << c.name;
            EXPECT_EQ(alone.error().text(), c.error) << c.name;
            ASSERT_FALSE(streamed) << c.name;
            EXPECT_EQ(streamed.error().text(), c.error) << c.name;
        }
    }

    // The table above compares only Deployment, so the ports are checked here. Both ends of the
    // range must be exact: the lowest value has a magnitude one greater than the highest, so
    // reading the digits as a positive number and negating afterwards would overflow.
    auto limits = decodedApp(R"({"data":{"required_outbound_connections":[{"port_range_max":9223372036854775807,"port_range_min":-9223372036854775808}]}})");
    ASSERT_TRUE(limits.RequiredOutboundConnections);
    EXPECT_EQ(limits.RequiredOutboundConnections->at(0).PortRangeMax, INT64_MAX);
    EXPECT_EQ(limits.RequiredOutboundConnections->at(0).PortRangeMin, INT64_MIN);

    // Text that did not come through the stream reader is checked as it is walked.
    for (std::string bad : {R"({"data":{"deployment":"d"})", R"({"data":{"deployment" "d"}})", R"({"data":{"x":[1,}}})",
                            R"({"data":{"x":tru}})", R"({"data":{"x":01}})", R"({"data":{}} {})", R"({"data":{"deployment":"d)"})
        EXPECT_FALSE(decodeAppResponse(bad)) << bad;
}

// The instance record goes through the same rules as the app: a folded name two levels down
// ("Name" in the cloudlet key) is matched and the unknown "runtime" object is ignored.
TEST(ReadingRules, InstanceEntries) {
    auto r = decodeAppInstanceResponse(
        R"({"data":{"key":{"organization":"o","name":"i","cloudlet_key":{"organization":"co","Name":"cn"}},)"
        R"("app_key":{"organization":"ao","name":"an","version":"1"},"flavor":{"name":"f"},"state":"Ready",)"
        R"("power_state":"PowerOn","fields":["25"],"runtime":{"x":1}}})");
    ASSERT_TRUE(r) << r.error().text();
    AppInstance want;
    want.Key = {"o", "i", {"co", "cn"}};
    want.AppKey = {"ao", "an", "1"};
    want.Flavor.Name = "f";
    want.State = "Ready";
    want.PowerState = "PowerOn";
    want.Fields = {"25"};
    EXPECT_EQ(r->Data, want);
    // An entry counts as data when its message is empty, so this holds without any flag in the
    // JSON.
    EXPECT_TRUE(r->HasData());

    // The path reaches through both levels of the key, and the type named is that of the nested
    // record.
    auto bad = decodeAppInstanceResponse(R"({"data":{"key":{"cloudlet_key":[]}}})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "json: cannot unmarshal array into field data.key.cloudlet_key of type CloudletKey");
}

// A stream yields either all its records or one error. A single message among good records turns
// the whole answer into an APIError, even with status 200, and the records read so far are not
// returned.
TEST(StreamedAnswers, RecordsMessagesAndFailures) {
    // Entries without data still count: {}, null and an empty data object give three records with
    // empty names. Several messages are gathered into one error in their order. A type error ends
    // the reading, so the broken text after it is not what gets reported.
    struct Case {
        std::string name, body;
        std::vector<std::string> wantNames;  // names of the records returned
        std::string error;                   // empty: success
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"empty body", "", {}, ""},
        {"records with blank lines", "{\"data\":{\"key\":{\"name\":\"a\"}}}\n\n\n{\"data\":{\"key\":{\"name\":\"b\"}}}\n", {"a", "b"}, ""},
        {"back to back", "{\"data\":{\"key\":{\"name\":\"a\"}}}{\"data\":{\"key\":{\"name\":\"b\"}}}", {"a", "b"}, ""},
        {"entries without data", "{}\nnull\n{\"data\":{}}", {"", "", ""}, ""},
        {"a message among records", "{\"data\":{\"key\":{\"name\":\"a\"}}}\n{\"data\":{\"message\":\"busy\"}}\n{\"data\":{\"key\":{\"name\":\"b\"}}}",
         {}, R"(API error: {"status_code":200,"messages":["busy"]})"},
        {"two messages in order", "{\"data\":{\"message\":\"one\"}}\n{\"data\":{\"message\":\"two\"}}",
         {}, R"(API error: {"status_code":200,"messages":["one","two"]})"},
        {"bad entry stops the stream", "{\"data\":{\"key\":\"x\"}}\n{broken",
         {}, "json: cannot unmarshal string into field data.key of type AppKey"},
        {"truncated stream", "{\"data\":{\"key\":{\"name\":\"a\"}}}\n{\"data\":{\"key\":", {},
         "failed to decode JSON line: unexpected end of JSON input"},
        {"scalar entry", "{}\n7", {}, "json: cannot unmarshal number into value of type Response"},
    };
    // clang-format on
    for (const auto& c : cases) {
        http::Response resp{200, c.body};
        auto got = parseStreamingResponse(resp);
        if (c.error.empty()) {
            ASSERT_TRUE(got) << c.name << ": " << got.error().text();
            // Only the names are compared, which is enough to show the number of records and their
            // order; the content of a record is checked in the tests of single entries.
            std::vector<std::string> names;
            for (const auto& a : *got) names.push_back(a.Key.Name);
            EXPECT_EQ(names, c.wantNames) << c.name;
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error().text(), c.error) << c.name;
        }
    }
    // Within this scope the variable hides the record type of the same name.
    http::Response msg{200, "{\"data\":{\"message\":\"m\"}}"};
    auto err = parseStreamingAppInstanceResponse(msg);
    ASSERT_FALSE(err);
    // Callers can tell a message sent by the server from a decoding failure by finding an APIError
    // in the chain. It keeps the answer's own status, and its Body stays empty, unlike the error
    // made by handleErrorResponse.
    ASSERT_NE(err.error().find<APIError>(), nullptr);
    EXPECT_EQ(err.error().find<APIError>()->StatusCode, 200);
    EXPECT_TRUE(err.error().find<APIError>()->Body.empty());
}

// Entries that read cleanly are decoded in one pass; the first one that does not is read
// again by the line reader, whose message and offset (from the start of the body) stand.
TEST(StreamedAnswers, FailuresAfterCleanEntries) {
    // Covers the move from the one-pass decoder to the line reader: earlier entries have already
    // been consumed, yet the reported offset must still count from the start of the body, not from
    // the failing entry.
    struct Case {
        std::string name, body, error;
    };
    // Offsets count bytes from zero. In the first case {"data":{}} fills 0 to 10 and the newline
    // is 11, so the second entry starts at 12 and its control character stands at 27. Within one
    // entry a syntax error is preferred to a type error before it, so the entry has to be checked
    // to its end; a type error in turn is preferred to a message from an earlier entry.
    const std::vector<Case> cases = {
        {"control character in a skipped string", "{\"data\":{}}\n{\"data\":{\"x\":\"a\x01\"}}",
         "failed to decode JSON line: invalid character byte 0x01 in string literal (offset 27)"},
        {"tab in a read string", "{\"data\":{}}\n{\"data\":{\"deployment\":\"a\tb\"}}",
         "failed to decode JSON line: invalid character byte 0x09 in string literal (offset 36)"},
        {"bad escape in a skipped string", R"({"data":{"key":{"name":"a"}}}{"data":{"x":"\q"}})",
         "failed to decode JSON line: invalid character 'q' in string escape code (offset 44)"},
        {"after a null entry", R"({"data":{}} null {"data":{"key":{"name":"b"}}} {"data":{"x":[1,]}})",
         "failed to decode JSON line: invalid character ']' looking for beginning of value (offset 63)"},
        {"garbage after the last entry", "{\"data\":{\"key\":{\"name\":\"a\"}}}\n{\"data\":{\"key\":{\"name\":\"b\"}}}x",
         "failed to decode JSON line: invalid character 'x' looking for beginning of value (offset 59)"},
        {"type error after a message", "{\"data\":{\"message\":\"m\"}}\n{\"data\":{\"key\":{\"name\":1}}}",
         "json: cannot unmarshal number into field data.key.name of type string"},
        {"syntax error wins over an earlier type error in the same entry", "{}\n{\"data\":{\"key\":5},\"x\":[}",
         "failed to decode JSON line: invalid character '}' looking for beginning of value (offset 26)"},
    };
    for (const auto& c : cases) {
        http::Response resp{200, c.body};
        auto apps = parseStreamingResponse(resp);
        ASSERT_FALSE(apps) << c.name;
        EXPECT_EQ(apps.error().text(), c.error) << c.name;
        auto insts = parseStreamingAppInstanceResponse(resp);
        ASSERT_FALSE(insts) << c.name;
        // A syntax failure does not depend on the record being read, so its text and offset must
        // be the same for instances. For a type error only the failure itself is asked of them,
        // since such a text can name a type of the app record.
        if (c.error.starts_with("failed")) {
            EXPECT_EQ(insts.error().text(), c.error) << c.name;
        }
    }
}

// Answers are decoded as they arrive: cut into pieces of any size, and into blocks of lines
// decoded on several threads, a body reads exactly as it does whole, with the same
// records, the same failure and the same offsets.
TEST(StreamedAnswers, PiecesReadAsTheWhole) {
    // The bodies place awkward things where a cut may fall: surrogate pairs, a byte that is not
    // UTF-8, and numbers whose end is unknown until more arrives. After "{}\n1" only the end of
    // the body shows that the number is complete, and in "12 {}" a cut after the 1 must not make
    // it an entry. Some entries span several lines, so a line break alone does not end an entry.
    const std::vector<std::string> bodies = {
        "{\"data\":{\"key\":{\"name\":\"a\"},\"fields\":[\"x\\u00e9\",null]}}\n\n{\"data\":{\"key\":{\"name\":\"b\"}}}\n",
        "{\"data\":{\"serverless_config\":[1,{\"k\":\"v\"}],\"deployment\":\"a\\ud83d\\ude00b\"}}{}null",
        "{\"data\":{\"key\":{\"name\":\"a\xff\"}}}\n{\"data\":{\"x\":123456789012345678901234567890}}",
        "{\"data\":{\"message\":\"busy\"}}\n{\"data\":{\"key\":{\"name\":\"a\"}}}",
        "{\"data\":{}}\n{\"data\":{\"x\":\"a\x01\"}}",
        "{}\n{\"data\":{\"key\":5},\"x\":[}",
        "{\"data\":{\"key\":\"x\"}}\n{broken",
        "{\"data\":{\"key\":{\"name\":\"a\"}}}\n{\"data\":{\"key\":",
        "{}\n7",
        "{}\n12 {}",
        "{}\n1",
        "{\"data\":{\"allow_serverless\":tru}}",
        "{\"data\":{\"deployment\":\"\\ud83d\"}} {}",
        "{\"data\":{\"deployment\":\"\\ud83d\\u0041\\ud800\\ud800\\udc00\"}}\n{\"data\":{\"serverless_config\":{\"k\\udc00\":1}}}",
        "{\"data\":{}}x",
        "{\n\"data\":\n{\"key\":{\"name\":\"a\"}}}\n{\"data\":{\"key\":{\"name\":\"b\"}}}\n{\n}\n",
        "{\"data\":{}}\n{\"data\":{\"key\":5},\n\"x\":[}\n{}\n",
        "{\"data\":{\"key\":{\"name\":\"a\"}}}\n{\"data\":{\"message\":\"m\"}}\n{\"data\":{\"key\":\"x\"}}\n",
    };
    // Reduces a result to one string, either the error's text or the records as JSON lines, so
    // that success and failure can be compared in one check. The "error: " prefix keeps the two
    // apart.
    auto outcome = [](const Result<std::vector<App>>& r) {
        if (!r) return "error: " + r.error().text();
        std::string s;
        for (const auto& a : *r) s += toJson(a) + "\n";
        return s;
    };
    for (const auto& body : bodies) {
        // The body read in one go is the reference for all the other ways of reading it below.
        http::Response whole{200, body};
        const auto wire = parseStreamingResponse(whole);
        const std::string want = outcome(wire);
        // Domain records are decoded in place and equal the wire records converted.
        auto domain = detail::DomainAppReader().read(whole);
        // Asserting that both succeed or both fail makes it valid to use the error or the records
        // of either one in the branches that follow.
        ASSERT_EQ(bool(domain), bool(wire)) << body;
        if (!wire) {
            EXPECT_EQ(domain.error().text(), wire.error().text()) << body;
        } else {
            ASSERT_EQ(domain->size(), wire->size()) << body;
            // The sizes were asserted equal just before, so one index is valid in both lists.
            for (std::size_t i = 0; i < wire->size(); ++i) EXPECT_EQ((*domain)[i], toDomainApp((*wire)[i])) << body;
        }
        // Feeds the body to a new reader in steps of piece bytes; block is handed to the reader
        // and sets how it splits the lines for decoding. A piece of zero would never advance, but
        // the callers start at 1 and no body is empty.
        auto inPieces = [&](std::size_t piece, std::size_t block) {
            detail::WireAppReader reader(block);
            // begin must come before the first write: it gives the reader the status, which ends
            // up in the error made from a message, and the length of the body.
            reader.begin(200, body.size());
            // The last piece may be shorter, as substr stops at the end: "{}\n7" in pieces of 3 is
            // "{}\n" and then "7". When write returns false the reader wants no more input, so
            // feeding stops there.
            for (std::size_t at = 0; at < body.size(); at += piece)
                if (!reader.write(std::string_view(body).substr(at, piece))) break;
            // finish is called even after a refused write, because it is what returns the outcome,
            // whether records or the failure already met.
            return outcome(reader.finish());
        };
        // Trying each size from one byte to the whole body puts a cut at each position, including
        // inside escapes, multi-byte characters and numbers. The block of 1 << 20 bytes is far
        // larger than any of these bodies, so this loop tests the pieces apart from the splitting
        // into blocks.
        for (std::size_t piece = 1; piece <= body.size(); ++piece)
            EXPECT_EQ(inPieces(piece, std::size_t{1} << 20), want) << body << " in pieces of " << piece;
        // Cut into blocks of lines that several threads decode, down to one line each.
        for (std::size_t block : {1, 16, 40})
            for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{17}, body.size()})
                EXPECT_EQ(inPieces(piece, block), want) << body << " in blocks of " << block << ", pieces of " << piece;
    }
}

// Converting to wire form and back must give an equal domain record. The one member without a
// domain counterpart is the server's message.
TEST(Conversions, RoundTripsAndListPresence) {
    domain::App d;
    d.Key = {"o", "n", "v"};
    d.Deployment = "docker";
    d.ImageType = "t";
    d.ImagePath = "p";
    d.AllowServerless = true;
    d.DefaultFlavor.Name = "f";
    // An empty object is a config that is present; turning it into an absent one on the way would
    // fail the round trip.
    d.ServerlessConfig = Value{Value::Object{}};
    d.DeploymentGenerator = "g";
    d.DeploymentManifest = "m";
    // Two different rules are used so that a conversion that loses, repeats or reorders them is
    // noticed.
    d.RequiredOutboundConnections = {{443, 80, "tcp", "c"}, {22, 22, "udp", "d"}};
    d.Fields = {"x"};
    App w = toAPIApp(d);
    EXPECT_TRUE(w.Message.empty());
    // The domain list is a plain list while the wire list is optional, so the conversion has to
    // engage it; this is asserted before it is dereferenced.
    ASSERT_TRUE(w.RequiredOutboundConnections);
    // The extra parentheses keep the preprocessor from splitting the braced record at its commas
    // into several macro arguments.
    EXPECT_EQ(w.RequiredOutboundConnections->at(0), (SecurityRule{443, 80, "tcp", "c"}));
    EXPECT_EQ(toDomainApp(w), d);
    // The message must not reach the domain record, so the result still equals d. The record is
    // given away as an rvalue here, which is why w is not read again.
    w.Message = "dropped";
    EXPECT_EQ(toDomainApp(std::move(w)), d);

    // An app without rules is sent with [], never with null.
    App bare = toAPIApp(domain::App{});
    // This is the difference between creating and filtering: a default wire App has no list and is
    // written with null, while one converted from the domain has an empty list.
    ASSERT_TRUE(bare.RequiredOutboundConnections);
    EXPECT_TRUE(bare.RequiredOutboundConnections->empty());
    // A missing config stays missing and does not become an empty object, the counterpart of the
    // empty config kept above.
    EXPECT_FALSE(bare.ServerlessConfig);
    EXPECT_EQ(ToDomainSecurityRules(toAPISecurityRules(d.RequiredOutboundConnections)), d.RequiredOutboundConnections);

    // All members have distinct values, so two fields swapped in the conversion, such as State and
    // PowerState or the two organizations, cannot go unnoticed.
    domain::AppInstance i;
    i.Key = {"o", "i", {"co", "cn"}};
    i.AppKey = {"ao", "an", "av"};
    i.Flavor.Name = "f";
    i.State = "s";
    i.PowerState = "p";
    i.Fields = {"1"};
    AppInstance wi = ToAPIAppInstance(i);
    // The nested key is checked on the wire record itself, because a swap made in both directions
    // would cancel out in the round trip below.
    EXPECT_EQ(wi.Key.CloudletKey, (CloudletKey{"co", "cn"}));
    EXPECT_EQ(toDomainAppInstance(wi), i);
    // The key conversions are also used on their own, without a surrounding record, so they are
    // checked separately.
    EXPECT_EQ(toDomainAppInstanceKey(toAPIAppInstanceKey(i.Key)), i.Key);
    EXPECT_EQ(toDomainAppKey(toAPIAppKey(d.Key)), d.Key);
}

}  // namespace
}  // namespace orvane::platform
