#include "internal/adapters/internal/http/loopback.hpp"

#include <gtest/gtest.h>

namespace orvane::http::curl {
namespace {

TEST(Loopback, OnlyTheHostDecides) {
    struct Case {
        const char* url;
        bool want;
    } cases[] = {
        {"http://127.0.0.1:8080/x", true},
        {"https://127.200.3.4/", true},
        {"http://LocalHost:1/", true},
        {"http://[::1]:80/", true},
        {"http://u:p@localhost/", true},
        {"http://[0:0::1]/", true},
        // A loopback name elsewhere in the URL goes through the proxy as usual.
        {"http://127.0.0.1@example.com/", false},
        {"http://example.com/?h=127.0.0.1", false},
        {"http://example.com#@127.0.0.1", false},
        {"http://127.0.0.1.example.com/", false},
        {"http://localhost.example/", false},
        {"http://128.0.0.1/", false},
        {"http://[::2]/", false},
        {"http://[::1/", false},
        {"localhost", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isLoopbackHost(c.url), c.want) << c.url;
}

}  // namespace
}  // namespace orvane::http::curl
