/*
 * Checks the deadline, the counting and the cut of CountedPlatform against a fake platform that
 * holds each call until its context ends. The fake fails with one fixed text, so whatever stands
 * before "request aborted" in an error was added by CountedPlatform. The first test compares the
 * call's deadline with the caller's, the second runs two calls on threads of their own around
 * mark() and cut().
 */
#include "internal/adapters/driving/cli/counted_platform.hpp"

#include <gtest/gtest.h>

#include <future>

#include "internal/core/apply/fake_platform_test_util.hpp"

namespace orvane::cli {
namespace {

using namespace std::chrono_literals;
using apply::testing::FakePlatform;
using apply::testing::PlatformCall;
using support::Context;

// A platform that never answers: each call is held until its context ends.
std::shared_ptr<FakePlatform> silentPlatform() {
    auto p = std::make_shared<FakePlatform>();
    // The hour is only an upper bound: the sleep returns early when the context ends, and that is
    // what lets these tests finish quickly.
    p->during = [](const PlatformCall&, const Context& ctx) { ctx.sleepFor(1h); };
    p->outcome = [](const PlatformCall&) -> support::Status { return support::fail("request aborted"); };
    return p;
}

domain::AppInstance instance() {
    domain::AppInstance inst;
    inst.Key = {"acme", "web-1.0-instance", {"op", "site-1"}};
    return inst;
}

TEST(CountedPlatform, ACallEndsAtItsDeadlineOrAtTheCallersEarlierOne) {
    const struct {
        const char* name;
        support::Duration deadline;
        support::Duration callers;  // 0: the caller sets none
        std::string error;
    } rows[] = {
        {"the call's own deadline", 30ms, 0ms, "no answer within 30ms: request aborted"},
        {"the caller's shorter one", 1h, 20ms, "request aborted"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto fake = silentPlatform();
        CountedPlatform p(fake, fake, row.deadline);
        // A count of zero selects the background context, which has no limit, so only the deadline
        // of the row can end the call.
        const Context caller = row.callers.count() ? Context::Background().WithTimeout(row.callers) : Context::Background();
        const auto inst = instance();
        auto st = p.CreateAppInstance(caller, "EU", &inst);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().text(), row.error);
        EXPECT_EQ(p.inFlight(), 0);
        // One line shows that the call reached the platform once, with its key and region
        // unchanged.
        EXPECT_EQ(fake->lines(), std::vector<std::string>{"CreateAppInstance web-1.0-instance@op/site-1 EU"});
    }
}

TEST(CountedPlatform, TheCutEndsTheCallsUnderWayAtTheMarkAndNoneBegunAfterIt) {
    auto fake = silentPlatform();
    // An hour keeps the deadline out of this test, so only the cut or the caller can end a call.
    CountedPlatform p(fake, fake, 1h);
    const auto inst = instance();
    auto created = std::async(std::launch::async, [&] { return p.CreateAppInstance(Context::Background(), "EU", &inst); });
    // The fake sees the call after begin() has listed it, so waiting here makes sure that mark()
    // finds it. Without the wait the mark could come too early and the cut would end nothing.
    ASSERT_TRUE(fake->awaitInFlight(1));
    p.mark();
    // Begun after the mark, as the check of a cut create or the rollback are.
    const Context later = Context::Background().WithCancel();
    auto deleted = std::async(std::launch::async, [&] { return p.DeleteApp(later, "EU", {"acme", "web", "1.0"}); });
    ASSERT_TRUE(fake->awaitInFlight(2));
    EXPECT_EQ(p.inFlight(), 2);
    EXPECT_EQ(p.changesInFlight(),
              (std::vector<std::string>{"create instance web-1.0-instance on op/site-1 (EU)", "delete app acme/web version 1.0 (EU)"}));

    const CountedPlatform::Cut cut = p.cut();
    EXPECT_EQ(cut.calls, 1);
    EXPECT_EQ(cut.changes, std::vector<std::string>{"create instance web-1.0-instance on op/site-1 (EU)"});
    // Waiting for the result also ensures that end() has removed the create before the changes are
    // read again below.
    auto st = created.get();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "cut short after the interrupt: request aborted");

    EXPECT_EQ(deleted.wait_for(50ms), std::future_status::timeout) << "a call begun after the mark runs on";
    EXPECT_EQ(p.changesInFlight(), std::vector<std::string>{"delete app acme/web version 1.0 (EU)"});
    later.cancel();
    // No prefix here: the call was not cut and its caller's context is over, so the error passes
    // through as it came.
    EXPECT_EQ(deleted.get().error().text(), "request aborted");
    EXPECT_EQ(p.cut().calls, 0);
}

}  // namespace
}  // namespace orvane::cli
