#pragma once
// Running the built orvane against the emulator: a clean environment with a fresh HOME, and the
// platform calls that the emulator received, decoded for comparison.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/emulator.hpp"
#include "tests/support/orvane_run.hpp"
#include "tests/support/process.hpp"
#include "tools/emulator/json.hpp"

namespace orvane::e2e {

using testing::argvOf;
using testing::cleanOptions;
using testing::Env;
using testing::TempDir;

inline testing::RunResult orvane(const std::vector<std::string>& words, const std::string& home, Env env = {}) {
    return testing::run(argvOf(words), cleanOptions(home, std::move(env)));
}

inline std::string describe(const std::vector<std::string>& words) {
    std::string s = "orvane";
    for (const auto& w : words) s += " '" + w + "'";
    return s;
}

// An emulator that takes every call without a token.
inline testing::EmulatorOptions noAuth() {
    testing::EmulatorOptions o;
    o.noAuth = true;
    return o;
}

// An emulator that wants a login with these credentials.
inline testing::EmulatorOptions login(const std::string& username, const std::string& password) {
    testing::EmulatorOptions o;
    o.username = username;
    o.password = password;
    return o;
}

// One platform call as the emulator saw it.
struct Seen {
    std::string path;
    int status = 0;
    bool authorization = false;
    std::string body;
    bool operator==(const Seen&) const = default;
};

inline void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{" << s.path << " " << s.status << (s.authorization ? " auth " : " no-auth ") << s.body << "}";
}

inline std::vector<Seen> seen(testing::Emulator& emu) {
    auto list = emulator::parseJson(emu.requests());
    if (!list) throw std::runtime_error("unreadable request listing: " + list.error().text());
    std::vector<Seen> out;
    for (const auto& r : std::get<emulator::Json::Array>(list->v)) {
        out.push_back({r.find("path")->string(), static_cast<int>(std::get<std::int64_t>(r.find("status")->v)),
                       std::get<bool>(r.find("authorization")->v), r.find("body")->string()});
    }
    return out;
}

// The calls after the first `from` ones.
inline std::vector<Seen> seenSince(testing::Emulator& emu, size_t from) {
    auto all = seen(emu);
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
}

inline Seen call(const std::string& op, int status, std::string body, bool authorization = false) {
    return {"/api/v1/auth/ctrl/" + op, status, authorization, std::move(body)};
}

inline std::string appFilter(const std::string& keyJson, const std::string& region) {
    return R"({"app":{"key":)" + keyJson + R"(,"defaultFlavor":{"name":""},"required_outbound_connections":null},"region":")" +
           region + "\"}";
}

inline std::string instanceFilter(const std::string& org, const std::string& name, const std::string& cloudletOrg,
                                  const std::string& cloudlet, const std::string& region) {
    return R"({"appinst":{"key":{"organization":")" + org + R"(","name":")" + name +
           R"(","cloudlet_key":{"organization":")" + cloudletOrg + R"(","name":")" + cloudlet +
           R"("}},"app_key":{"organization":""},"flavor":{"name":""}},"region":")" + region + "\"}";
}

inline const std::string kShopKey = R"({"organization":"acme","name":"shop","version":"1.0"})";
inline const std::string kAcmeKey = R"({"organization":"acme"})";

// What app show prints for the app that the tests create with createShop.
inline const std::string kShopRecord =
    "{Key:{Organization:acme Name:shop Version:1.0} Deployment:kubernetes ImageType: "
    "ImagePath:registry.local/acme/shop:1.0 AllowServerless:false DefaultFlavor:{Name:} ServerlessConfig:<nil> "
    "DeploymentGenerator: DeploymentManifest: RequiredOutboundConnections:[] Fields:[]}";

inline const std::vector<std::string> kCreateShop = {"app", "create", "-o", "acme", "-n", "shop", "-v", "1.0",
                                                     "-r", "EU", "--image-path", "registry.local/acme/shop:1.0",
                                                     "--deployment", "kubernetes"};

inline const std::vector<std::string> kCreateWeb1 = {"instance", "create", "-o", "acme", "-n", "web-1", "-c",
                                                     "site1", "--cloudlet-org", "op", "-a", "shop", "-v", "1.0",
                                                     "-f", "small", "-r", "EU"};

inline const std::string kWeb1Record =
    "{Key:{Organization:acme Name:web-1 CloudletKey:{Organization:op Name:site1}} AppKey:{Organization:acme "
    "Name:shop Version:1.0} Flavor:{Name:small} State:Ready PowerState:PowerOn Fields:[]}";

// One command line with its scripted fault (control form, or empty), what it prints on standard
// output, its exit status and the platform calls it makes.
struct Case {
    std::vector<std::string> words;
    std::string fault;
    std::string out;
    int status;
    std::vector<Seen> sent;
};

// Runs each case against emu (whose records setUp restores), checking every byte.
template <class SetUp>
void runCases(testing::Emulator& emu, const std::vector<Case>& cases, SetUp setUp) {
    TempDir home;
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.words));
        emu.reset();
        setUp(home.path);
        size_t before = seen(emu).size();
        if (!c.fault.empty()) emu.injectFault(c.fault);
        auto r = orvane(c.words, home.path, {{"ORVANE_BASE_URL", emu.baseURL()}});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(seenSince(emu, before), c.sent);
    }
}

}  // namespace orvane::e2e
