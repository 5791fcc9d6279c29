// Output that cannot be written fails the run, except for a reader that went away.

#include <gtest/gtest.h>

#include "tests/hostile/hostile.hpp"

namespace orvane::hostile {
namespace {

TEST(Output, AFullDeviceFailsTheRun) {
    Server platform([](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"data":{"key":{"organization":"acme","name":"shop"}}})", "application/json");
    });
    const Env env = {{"ORVANE_BASE_URL", platform.url()}};
    auto r = shell("\"$@\" > /dev/full", {"app", "list", "-o", "acme", "-r", "EU"}, env);
    EXPECT_EQ(r.err, "Error: failed to write to standard output: No space left on device\n");
    EXPECT_EQ(r.status, 1);

    auto help = shell("\"$@\" > /dev/full", {"--help"});
    EXPECT_EQ(help.err, "Error: failed to write to standard output: No space left on device\n");
    EXPECT_EQ(help.status, 1);

    // Only standard error is written here (an unknown help topic succeeds otherwise).
    auto topic = shell("\"$@\" 2> /dev/full", {"help", "nosuch"});
    EXPECT_EQ(topic.out, "");
    EXPECT_EQ(topic.status, 1);
    EXPECT_EQ(shell("\"$@\" 2> /dev/null", {"help", "nosuch"}).status, 0);
}

TEST(Output, AClosedPipeEndsQuietly) {
    // SIGPIPE ignored, so the write itself fails with EPIPE; the reader is gone before it.
    auto r = shell("trap '' PIPE; { sleep 0.3; \"$@\"; echo \"status $?\" >&2; } | true", {"--help"});
    EXPECT_EQ(r.err, "status 0\n");
}

}  // namespace
}  // namespace orvane::hostile
