/*
 * Runs the request and header checks over tables of inputs and compares the exact error text, with
 * an empty string standing for success. Inputs with an embedded NUL use the s suffix, because a
 * plain literal would end at the NUL when converted to std::string.
 */
#include "internal/adapters/internal/http/request_checks.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvane::http::curl {
namespace {

using namespace std::string_literals;

// "" when the check passes, else its error text.
std::string outcome(const support::Status& st) { return st ? "" : st.error().text(); }

// Covers both ends of the escape rule: a complete escape in either letter case passes, while one
// cut short after zero or one digit, or with a non-hex digit, fails. The bytes of a non-ASCII
// letter are no token characters.
TEST(RequestChecks, MethodAndURL) {
    struct Case {
        std::string method, url, want;
    } cases[] = {
        {"PATCH", "http://h/a%2Fb?q=%7e", ""},
        {"!#$%&'*+-.^_`|~09az", "http://h/", ""},  // every token character
        {"", "http://h/", "invalid method \"\""},
        {"GET\0"s, "http://h/", "invalid method \"GET\0\""s},  // NUL would match the end of a C string
        {"G(T", "http://h/", "invalid method \"G(T\""},
        {"G\xc3\xa9T", "http://h/", "invalid method \"G\xc3\xa9T\""},
        {"GET", "http://h/\x7f", "invalid control character in URL"},
        {"GET", "http://h/\0"s, "invalid control character in URL"},
        {"GET", "http://h/%4", "invalid URL escape"},
        {"GET", "http://h/%", "invalid URL escape"},
        {"GET", "http://h/%g0", "invalid URL escape"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(checkRequest(c.method, c.url)), c.want) << c.method << " " << c.url;
}

// An empty value, a tab and a byte above 0x7f are accepted in a value, whereas a name must be a
// non-empty token without space, colon or NUL.
TEST(RequestChecks, HeaderLines) {
    struct Case {
        std::string name, value, want;
    } cases[] = {
        {"X-Key", "", ""},
        {"X-Key", "a\tb \x80", ""},
        {"X Key", "v", "invalid header field name \"X Key\""},
        {"X:Key", "v", "invalid header field name \"X:Key\""},
        {"X\0"s, "v", "invalid header field name \"X\0\""s},
        {"", "v", "invalid header field name \"\""},
        // The value is never in the text: it may be a credential.
        {"Authorization", "Bearer s3cret\r\nX: y", "invalid header field value for \"Authorization\""},
        {"Authorization", "s3cret\n", "invalid header field value for \"Authorization\""},
        {"Authorization", "s3\0cret"s, "invalid header field value for \"Authorization\""},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(checkHeader(c.name, c.value)), c.want) << c.name;
}

}  // namespace
}  // namespace orvane::http::curl
