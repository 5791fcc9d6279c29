/*
 * Exercises trees of contexts from creation to their end. Cancelling reaches descendants but
 * neither parents nor siblings, a child's deadline is capped by its parent's, and sleepFor returns
 * true for a whole wait and false once the context ends. Waits that should be cut short ask for an
 * hour or more, so a missed wake-up shows as a hang.
 */
#include "internal/support/context.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace orvane::support {
namespace {

using namespace std::chrono_literals;
using Clock = Context::Clock;

TEST(Context, BackgroundNeverEnds) {
    const Context c = Context::Background();
    EXPECT_FALSE(c.done());
    EXPECT_FALSE(c.err());
    EXPECT_FALSE(c.deadline());
    EXPECT_TRUE(c.sleepFor(1ms));
    EXPECT_TRUE(c.sleepFor(0ns));
    // Zero and negative waits count as already passed, so they succeed on a live context.
    EXPECT_TRUE(c.sleepFor(-1s));
}

TEST(Context, CancelReachesChildrenNotParents) {
    const Context root = Context::Background();
    const Context a = root.WithCancel();
    const Context b = a.WithCancel();
    const Context t = b.WithTimeout(1h);
    const Context sibling = root.WithCancel();

    a.cancel();
    for (const Context* c : {&a, &b, &t}) {
        // An assertion that stops the test, because err() is dereferenced below.
        ASSERT_TRUE(c->done());
        EXPECT_EQ(c->err()->text(), "context canceled");
        EXPECT_TRUE(c->err()->is(Context::Canceled()));
        EXPECT_FALSE(c->err()->is(Context::DeadlineExceeded()));
        EXPECT_FALSE(c->sleepFor(1h));
    }
    EXPECT_FALSE(root.done());
    EXPECT_FALSE(sibling.done());

    a.cancel();  // twice is harmless
    const Context late = a.WithTimeout(1h);
    EXPECT_TRUE(late.done()) << "a child of an ended context starts ended";
}

TEST(Context, Deadlines) {
    const Context root = Context::Background();
    const auto before = Clock::now();
    const Context outer = root.WithTimeout(1h);
    ASSERT_TRUE(outer.deadline());
    EXPECT_GE(*outer.deadline(), before + 1h);

    // A child may shorten the deadline, never lengthen it.
    EXPECT_EQ(outer.WithTimeout(2h).deadline(), outer.deadline());
    EXPECT_EQ(outer.WithCancel().deadline(), outer.deadline());
    EXPECT_LT(*outer.WithTimeout(1min).deadline(), *outer.deadline());

    // A negative timeout puts the deadline in the past, so the child has ended as soon as it is
    // made, with no wait.
    const Context expired = outer.WithTimeout(-1s);
    ASSERT_TRUE(expired.done());
    EXPECT_EQ(expired.err()->text(), "context deadline exceeded");
    EXPECT_TRUE(expired.err()->is(Context::DeadlineExceeded()));
    EXPECT_FALSE(outer.done());
    EXPECT_FALSE(expired.sleepFor(1h));

    // Ends at the deadline, reporting that the wait was cut short.
    const Context shortLived = root.WithTimeout(20ms);
    const auto start = Clock::now();
    EXPECT_FALSE(shortLived.sleepFor(1h));
    // The bound is loose on purpose: far below the hour asked for, yet far above 20ms, so a busy
    // machine does not fail the test.
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_TRUE(shortLived.err()->is(Context::DeadlineExceeded()));

    // A wait that ends before the deadline passes whole.
    EXPECT_TRUE(outer.sleepFor(1ms));
}

TEST(Context, HugeDurationsDoNotOverflow) {
    const Context root = Context::Background();
    const Context c = root.WithTimeout(std::chrono::nanoseconds::max());
    EXPECT_FALSE(c.done());
    ASSERT_TRUE(c.deadline());
    EXPECT_GT(*c.deadline(), Clock::now() + 24h * 365 * 100);

    // Declared after c, so it is joined before c goes away. If the cancel comes before the wait
    // below begins, sleepFor still returns false.
    std::jthread canceler([&] {
        std::this_thread::sleep_for(10ms);
        c.cancel();
    });
    EXPECT_FALSE(c.sleepFor(std::chrono::nanoseconds::max()));
}

TEST(Context, CancelFromAnotherThreadWakesSleepers) {
    const Context root = Context::Background().WithCancel();
    constexpr int kSleepers = 4;
    std::latch started(kSleepers);
    std::vector<std::jthread> sleepers;
    // Sized ahead so that each thread writes an element of its own without a lock; -1 would show a
    // sleeper that stored nothing.
    std::vector<int> results(kSleepers, -1);
    for (int i = 0; i < kSleepers; ++i) {
        const Context child = i % 2 ? root.WithCancel() : root.WithTimeout(1h);
        // child is captured by copy, since the loop's own handle ends with each pass.
        sleepers.emplace_back([child, &started, &results, i] {
            started.count_down();
            results[static_cast<size_t>(i)] = child.sleepFor(1h) ? 1 : 0;
        });
    }
    // The latch shows only that the threads run, not that they sleep yet; a cancel that comes
    // first must give 0 as well.
    started.wait();
    root.cancel();
    sleepers.clear();  // joins
    for (int r : results) EXPECT_EQ(r, 0);
}

TEST(Context, ManyShortLivedChildren) {
    // Children that go away must not pile up or dangle in their parent.
    const Context root = Context::Background();
    const Context first = root.WithCancel();
    // Each child is dropped at the end of its statement, so the parent forgets 10000 of them
    // between first and last, which must both still be reached.
    for (int i = 0; i < 10000; ++i) (void)root.WithTimeout(1s);
    const Context last = root.WithCancel();
    root.cancel();
    EXPECT_TRUE(first.done());
    EXPECT_TRUE(last.done());
}

}  // namespace
}  // namespace orvane::support
