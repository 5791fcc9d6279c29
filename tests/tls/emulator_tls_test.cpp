// The built orvane against the emulator over HTTPS with a private CA: trusted through
// SSL_CERT_FILE or SSL_CERT_DIR, refused without it, for a wrong host and when expired.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "tests/commands/harness.hpp"
#include "tests/tls/pki.hpp"

namespace orvane::e2e {
namespace {

using ::testing::HasSubstr;
using tls_e2e::Leaf;
using tls_e2e::Pki;

const std::string kPassword = "pw-Zq8!never-shown";
const std::vector<std::string> kShowShop = {"app", "show", "-o", "acme", "-n", "shop", "-v", "1.0", "-r", "EU"};

#define REQUIRE_PKI(p)                 \
    const Pki* p = tls_e2e::testPki(); \
    if (p == nullptr) GTEST_SKIP() << "openssl is not installed"

testing::EmulatorOptions tlsEmulator(const Leaf& leaf, const std::string& ca, bool login) {
    testing::EmulatorOptions o;
    o.noAuth = !login;
    o.password = kPassword;
    o.tlsCert = leaf.cert;
    o.tlsKey = leaf.key;
    o.tlsCA = ca;
    return o;
}

Env clientEnv(const testing::Emulator& emu, bool login, Env extra) {
    Env env = login ? emu.clientEnv() : Env{{"ORVANE_BASE_URL", emu.baseURL()}};
    env.merge(extra);
    return env;
}

// Neither the password nor a token the emulator hands out (64 hex digits) is shown.
void expectNoSecrets(const testing::RunResult& r) {
    static const std::regex token("[0-9a-f]{64}");
    for (const std::string* s : {&r.out, &r.err}) {
        EXPECT_THAT(*s, ::testing::Not(HasSubstr(kPassword)));
        EXPECT_FALSE(std::regex_search(*s, token)) << *s;
    }
}

TEST(EmulatorOverTls, TheCaFromTheFileOrEitherDirectoryKindIsTrusted) {
    REQUIRE_PKI(pki);
    testing::Emulator emu(tlsEmulator(pki->good, pki->caCert, true));
    ASSERT_TRUE(emu.baseURL().starts_with("https://127.0.0.1:")) << emu.baseURL();
    const struct {
        const char* name;
        Env trust;
    } cases[] = {
        {"file", {{"SSL_CERT_FILE", pki->caCert}}},
        {"hashed directory", {{"SSL_CERT_DIR", pki->hashedDir}}},
        {"plain directory", {{"SSL_CERT_DIR", pki->plainDir}}},
        {"directory list", {{"SSL_CERT_DIR", pki->hashedDir + ":" + pki->plainDir}}},
    };
    TempDir home;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emu.reset();
        auto created = orvane(kCreateShop, home.path, clientEnv(emu, true, c.trust));
        EXPECT_EQ(created.out, "Application created successfully\n");
        EXPECT_EQ(created.err, "");
        EXPECT_EQ(created.status, 0);
        auto shown = orvane(kShowShop, home.path, clientEnv(emu, true, c.trust));
        EXPECT_EQ(shown.out, "Application details:\n&" + kShopRecord + "\n");
        EXPECT_EQ(shown.status, 0);
        expectNoSecrets(created);
        expectNoSecrets(shown);
        // Each command logged in once and made its call: all of it over TLS.
        auto calls = seen(emu);
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[0].path, "/api/v1/login");
        EXPECT_EQ(calls[1].path, "/api/v1/auth/ctrl/CreateApp");
        EXPECT_TRUE(calls[1].authorization);
        EXPECT_EQ(calls[3].path, "/api/v1/auth/ctrl/ShowApp");
    }
}

TEST(EmulatorOverTls, AnUnreadableBundleStopsTheCommandBeforeAnyRequest) {
    REQUIRE_PKI(pki);
    testing::Emulator emu(tlsEmulator(pki->good, pki->caCert, true));
    TempDir home;
    const std::string missing = home.path + "/no-such.pem";
    const std::string notPem = home.write("notes.txt", "trust me\n");
    const struct {
        Env trust;
        std::string want;
    } cases[] = {
        {{{"SSL_CERT_FILE", missing}}, "SSL_CERT_FILE: cannot read " + missing + ": No such file or directory"},
        {{{"SSL_CERT_FILE", notPem}}, "SSL_CERT_FILE: no PEM certificate in " + notPem},
        {{{"SSL_CERT_DIR", missing}}, "SSL_CERT_DIR: cannot read " + missing + ": No such file or directory"},
        // Every entry of a list counts: a missing one is not skipped.
        {{{"SSL_CERT_DIR", pki->plainDir + ":" + missing}}, "SSL_CERT_DIR: cannot read " + missing + ": No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        for (bool login : {true, false}) {
            auto r = orvane(kShowShop, home.path, clientEnv(emu, login, c.trust));
            EXPECT_THAT(r.out, HasSubstr(c.want));
            EXPECT_EQ(r.status, 1);
            expectNoSecrets(r);
        }
    }
    EXPECT_EQ(seen(emu).size(), 0u);
}

// One refusal: the server's certificate, whether the CA is trusted, and the login or a call.
struct Refusal {
    const char* name;
    Leaf Pki::*leaf;
    bool trustCA;
    bool login;
    const char* want;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class Refused : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refused, WithTheCertificateError) {
    REQUIRE_PKI(pki);
    const Refusal& c = GetParam();
    // The control calls of a certificate that cannot be verified go unchecked.
    testing::Emulator emu(tlsEmulator(pki->*c.leaf, c.leaf == &Pki::good ? pki->caCert : "", c.login));
    TempDir home;
    Env trust;
    if (c.trustCA) trust["SSL_CERT_FILE"] = pki->caCert;
    auto r = orvane(kShowShop, home.path, clientEnv(emu, c.login, trust));
    EXPECT_THAT(r.out, HasSubstr(c.want));
    // The login fails on its one try; a call is repeated as any transport error is, then gives up.
    EXPECT_THAT(r.out, HasSubstr(c.login ? "failed to get token: POST " + emu.baseURL() + "/api/v1/login: "
                                         : "POST " + emu.baseURL() + "/api/v1/auth/ctrl/ShowApp giving up after 4 attempt(s): "));
    EXPECT_EQ(r.status, 1);
    expectNoSecrets(r);
    EXPECT_EQ(seen(emu).size(), 0u);
}

const char* const kUnknownCA = "SSL certificate problem: unable to get local issuer certificate";
const char* const kWrongHost = "SSL: no alternative certificate subject name matches target host name '127.0.0.1'";
const char* const kExpired = "SSL certificate problem: certificate has expired";

INSTANTIATE_TEST_SUITE_P(
    EmulatorOverTls, Refused,
    ::testing::Values(Refusal{"UntrustedLogin", &Pki::good, false, true, kUnknownCA},
                      Refusal{"UntrustedCall", &Pki::good, false, false, kUnknownCA},
                      Refusal{"WrongHostLogin", &Pki::wrongHost, true, true, kWrongHost},
                      Refusal{"WrongHostCall", &Pki::wrongHost, true, false, kWrongHost},
                      Refusal{"ExpiredLogin", &Pki::expired, true, true, kExpired},
                      Refusal{"ExpiredCall", &Pki::expired, true, false, kExpired}),
    [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

TEST(EmulatorOverTls, ACertificateThatDoesNotFitItsKeyIsRefusedAtStart) {
    REQUIRE_PKI(pki);
    auto r = testing::run({testing::binDir() + "/orvane-emulator", "--tls-cert", pki->good.cert, "--tls-key",
                           pki->expired.key});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "orvane-emulator: cannot use the TLS certificate " + pki->good.cert + " with the key " +
                         pki->expired.key + "\n");
    EXPECT_EQ(r.status, 1);
}

// A deployment's calls share the client's connections over HTTPS: one handshake for each
// connection that runs at the same time (at most five instance calls, and the app's query
// beside them while planning), not one for each of its 18 calls.
TEST(EmulatorOverTls, ADeploymentsCallsShareTheirConnections) {
    REQUIRE_PKI(pki);
    testing::Emulator emu(tlsEmulator(pki->good, pki->caCert, false));
    TempDir dir;
    std::string yaml =
        "kind: orvane-deployment\nmetadata:\n  name: web\n  appVersion: \"1.0.0\"\n  organization: acme\n"
        "spec:\n  dockerApp:\n    image: registry.local/acme/web:1.0.0\n  infraTemplate:\n";
    for (int i = 1; i <= 8; ++i)
        yaml += "    - region: EU\n      cloudletOrg: op\n      cloudletName: site-" + std::to_string(i) +
                "\n      flavorName: small\n";
    const std::string file = dir.write("deploy.yaml", yaml);
    auto r = orvane({"apply", "-f", file, "--auto-approve"}, dir.path,
                    {{"ZUMIRA_BASE_URL", emu.baseURL()}, {"ZUMIRA_TOKEN", "t0k"}, {"SSL_CERT_FILE", pki->caCert}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    auto list = emulator::parseJson(emu.requests());
    ASSERT_TRUE(list);
    std::size_t calls = 0;
    std::set<std::int64_t> connections;
    for (const auto& call : std::get<emulator::Json::Array>(list->v)) {
        ++calls;
        connections.insert(std::get<std::int64_t>(call.find("port")->v));
    }
    EXPECT_EQ(calls, 18u);  // ShowApp, 8 ShowAppInst, CreateApp, 8 CreateAppInst
    EXPECT_GE(connections.size(), 1u);
    EXPECT_LE(connections.size(), 6u);
}

}  // namespace
}  // namespace orvane::e2e
