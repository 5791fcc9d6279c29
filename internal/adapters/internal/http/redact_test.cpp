#include "internal/adapters/internal/http/redact.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::http {
namespace {

// The secrets are remembered for the whole process: each test uses its own.
TEST(Redact, HidesRememberedSecretsAsTheyAreAndJsonEscaped) {
    rememberSecret("TK-REDACT-1");
    rememberSecret(R"(p"w<\&)");           // JSON escaping changes it: p\"w\u003c\\\u0026, or p\"w<\\&
    rememberSecret("LONG-REDACT-2-TAIL");  // holds the next one: hidden whole
    rememberSecret("REDACT-2");
    rememberSecret("abc");  // too short to hide
    rememberSecret("");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"nothing to hide", "nothing to hide"},
        {"Bearer TK-REDACT-1", "Bearer xxxxx"},
        {"TK-REDACT-1TK-REDACT-1 and TK-REDACT-", "xxxxxxxxxx and TK-REDACT-"},
        {R"(raw p"w<\& end)", "raw xxxxx end"},
        {R"({"password":"p\"w\u003c\\\u0026"})", R"({"password":"xxxxx"})"},
        {R"({"password":"p\"w<\\&"})", R"({"password":"xxxxx"})"},
        // An answer that quotes the request's JSON text holds it escaped twice.
        {R"({"message":"bad body {\"password\":\"p\\\"w\\u003c\\\\\\u0026\"}"})", R"({"message":"bad body {\"password\":\"xxxxx\"}"})"},
        {"LONG-REDACT-2-TAIL REDACT-2", "xxxxx xxxxx"},
        {"abc stays", "abc stays"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(redact(in), want) << in;
}

TEST(Redact, UrlsLoseTheirPasswordAndRememberedSecrets) {
    rememberSecret("TK-REDACT-3");
    EXPECT_EQ(curl::redactURL("https://u:pw@host/api?t=TK-REDACT-3"), "https://u:xxxxx@host/api?t=xxxxx");
    EXPECT_EQ(curl::redactURL("https://host/TK-REDACT-3/x"), "https://host/xxxxx/x");
}

}  // namespace
}  // namespace orvane::http
