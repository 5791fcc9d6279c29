/*
 * Checks the health wait alone and then as phase 5 of a deployment. Tests built on Platform use a
 * clock that moves only when the wait sleeps, and answer each query from the site and the elapsed
 * seconds, so round times and progress lines can be compared exactly. The tests of cancellation
 * and of parallel queries run on the real clock with real threads. The last one drives a whole
 * deployment through the resource manager and compares the recorded platform calls, rollback
 * included.
 */
#include "internal/core/apply/health_wait.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>

#include "internal/core/apply/fake_platform_test_util.hpp"
#include "internal/core/apply/manager.hpp"
#include "internal/core/domain/errors.hpp"

namespace orvane::apply {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// Time that passes only when the wait sleeps, so that minutes of waiting take no time.
class FakeClock final : public WaitClock {
public:
    TimePoint now() const override { return TimePoint{} + std::chrono::nanoseconds(ns_.load()); }
    // Adds the count as nanoseconds, so it relies on Duration ticking in nanoseconds. An ended
    // context returns false without moving the time, as the WaitClock contract asks.
    bool sleepFor(const Context& ctx, support::Duration d) const override {
        if (ctx.done()) return false;
        ns_ += d.count();
        return true;
    }
    std::int64_t seconds() const { return ns_.load() / 1'000'000'000; }

private:
    // Starts at 1000 s, which is why Platform measures from t0. Mutable because sleepFor is const,
    // and atomic because query threads read the time as well.
    mutable std::atomic<std::int64_t> ns_{1'000'000'000'000};
};

// The wait's messages show on(1) as "web-1.0-instance on operator-a:site-1 (EU)".
WaitedInstance on(int site) { return {"EU", {"acme", kInstanceName, {"operator-a", "site-" + std::to_string(site)}}}; }

// Instances whose state is a function of the cloudlet and the seconds the clock has run; every
// query is noted with its time.
struct Platform : Doubles {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Initialised from `clock`, so it has to be declared after it.
    const std::int64_t t0 = clock->seconds();
    // Must be set before a wait that queries anything, as calling an empty std::function throws.
    // Queries of one round may call it from several threads at once.
    std::function<Result<domain::AppInstance>(const std::string& cloudlet, std::int64_t t)> state;
    // Guards queriedAt, which the query threads append to. `said` needs no lock, because WaitReady
    // calls `say` from its own thread only.
    std::mutex mu;
    std::vector<std::int64_t> queriedAt;
    Lines said;

    Platform() {
        // Captures this, so the Platform has to outlive the queries made through it.
        platform->showInstance = [this](const std::string&, const domain::AppInstanceKey& key) -> Result<domain::AppInstance> {
            const std::int64_t t = clock->seconds() - t0;
            {
                std::lock_guard lock(mu);
                queriedAt.push_back(t);
            }
            // Answered after the lock is released, so a slow `state` does not hold up the other
            // queries.
            return state(key.CloudletKey.Name, t);
        };
    }
    static Result<domain::AppInstance> reporting(std::string s) {
        domain::AppInstance inst;
        inst.State = std::move(s);
        return inst;
    }
    // Only the time-out varies. The expected times in the tests rest on the default options: gaps
    // growing from 1 s to 10 s and a progress line every 10 s.
    support::Status wait(const std::vector<WaitedInstance>& instances, support::Duration timeout,
                         const Context& ctx = Context::Background()) {
        HealthWaitOptions o;
        o.Timeout = timeout;
        HealthWait w(
            platform, o, [this](const std::string& l) { said.push_back(l); }, clock);
        return w.WaitReady(ctx, instances);
    }
};

TEST(HealthWait, StatesThatFailAndTheOneThatIsReady) {
    for (const char* s : {"CreateError", "DeleteError", "UpdateFailed", "HealthCheckFailed"}) EXPECT_TRUE(isFailedState(s)) << s;
    // "ErrorRecovery" contains Error but does not end in it, and the empty state of an instance
    // that reports nothing yet must keep the wait going.
    for (const char* s : {"Ready", "Creating", "", "ErrorRecovery", "failed"}) EXPECT_FALSE(isFailedState(s)) << s;
    EXPECT_TRUE(isReadyState("Ready"));
    for (const char* s : {"ready", "Creating", "Ready "}) EXPECT_FALSE(isReadyState(s)) << s;
}

TEST(HealthWait, PollsOneSecondApartGrowingUntilEveryInstanceIsReady) {
    Platform p;
    p.state = [](const std::string& cloudlet, std::int64_t t) {
        // Readiness is noticed only at a round: site-1 turns ready at 2 s and is seen at 3 s,
        // site-2 turns ready at 20 s and is seen at 25 s.
        return Platform::reporting(t >= (cloudlet == "site-1" ? 2 : 20) ? "Ready" : "Creating");
    };
    ASSERT_TRUE(p.wait({on(1), on(2)}, 5min));
    // Rounds at 0, 1, 3, 7, 15, 25 s: both instances until site-1 is ready, then site-2 alone.
    EXPECT_EQ(p.queriedAt, (std::vector<std::int64_t>{0, 0, 1, 1, 3, 3, 7, 15, 25}));
    // The counts at 10 s and 20 s fall between rounds: the wait wakes for them without querying,
    // so neither time appears in queriedAt.
    EXPECT_EQ(p.said, (Lines{"Instance web-1.0-instance on operator-a:site-1 is ready (3s elapsed)",
                             "Waiting for 1 instances to be ready (10s elapsed)",
                             "Waiting for 1 instances to be ready (20s elapsed)",
                             "Instance web-1.0-instance on operator-a:site-2 is ready (25s elapsed)"}));
}

TEST(HealthWait, AFailedStateEndsTheWaitAtOnce) {
    Platform p;
    p.state = [](const std::string& cloudlet, std::int64_t) {
        return Platform::reporting(cloudlet == "site-2" ? "CreateError" : "Creating");
    };
    auto st = p.wait({on(1), on(2), on(3)}, 5min);
    ASSERT_FALSE(st);
    // Only the failed instance is named; the two still in Creating are left out.
    EXPECT_EQ(st.error().text(), "instance web-1.0-instance on operator-a:site-2 (EU) reports state CreateError");
    EXPECT_EQ(p.queriedAt.size(), 3u) << "one round";
}

// Not ready at the time-out: what each instance showed last, a failed query included, which
// is asked again like any other.
TEST(HealthWait, TheTimeOutNamesWhatIsStillNotReady) {
    Platform p;
    p.state = [](const std::string& cloudlet, std::int64_t) -> Result<domain::AppInstance> {
        if (cloudlet == "site-1") return Platform::reporting("Creating");
        // The not-found error gets its own wording, while the plain error of site-3 is shown as
        // "unknown: " and its text. Neither ends the wait.
        if (cloudlet == "site-2") return support::fail(support::Error(domain::ErrInstanceNotFound()));
        if (cloudlet == "site-3") return support::fail("connection refused");
        return Platform::reporting("Ready");
    };
    // After the round at 7 s the next would be due at 15 s, so the time-out pulls the last one
    // forward to 12 s. site-4 is ready in the first round, which therefore has four queries and
    // each later one three.
    auto st = p.wait({on(1), on(2), on(3), on(4)}, 12s);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(),
              "3 instances not ready after 12s: web-1.0-instance on operator-a:site-1 (EU): state Creating; "
              "web-1.0-instance on operator-a:site-2 (EU): not found; "
              "web-1.0-instance on operator-a:site-3 (EU): unknown: connection refused");
    // Rounds at 0, 1, 3, 7 and at the time-out itself.
    EXPECT_EQ(p.queriedAt, (std::vector<std::int64_t>{0, 0, 0, 0, 1, 1, 1, 3, 3, 3, 7, 7, 7, 12, 12, 12}));
    EXPECT_EQ(p.said.size(), 2u);  // site-4 ready, and one count at 10 s
}

TEST(HealthWait, NothingToWaitForIsReadyAtOnce) {
    Platform p;
    // No instance could ever turn ready here, so success shows that the empty list alone ends the
    // wait.
    p.state = [](const std::string&, std::int64_t) { return Platform::reporting("Creating"); };
    EXPECT_TRUE(p.wait({}, 5min));
    EXPECT_TRUE(p.queriedAt.empty());
}

// On the real clock: a context that ends while the wait sleeps ends it then, not at the next
// round ten seconds later.
TEST(HealthWait, EndsWhenTheContextEnds) {
    auto platform = std::make_shared<FakePlatform>();
    std::latch queried(1);
    std::atomic<bool> once{false};
    platform->showInstance = [&](const std::string&, const domain::AppInstanceKey&) -> Result<domain::AppInstance> {
        // Two instances are queried, perhaps at once, and counting a latch below zero is
        // undefined; the exchange lets only the first query count down.
        if (!once.exchange(true)) queried.count_down();
        return Platform::reporting("Creating");
    };
    HealthWaitOptions o;
    // The constructor raises MaxInterval to match, so no second round comes before the default
    // time-out of five minutes and the wait is left sleeping.
    o.FirstInterval = 10min;
    HealthWait w(platform, o, [](const std::string&) {});
    const Context ctx = Context::Background().WithCancel();
    // Cancels only once a query has begun, so the context ends during the wait and not before it.
    // Declared after the latch and the context it borrows, so it is joined before they are
    // destroyed.
    std::jthread canceller([&] {
        queried.wait();
        ctx.cancel();
    });
    auto st = w.WaitReady(ctx, {on(1), on(2)});
    ASSERT_FALSE(st);
    // The context's own error has to come through, not a time-out message listing the instances.
    EXPECT_TRUE(st.error().is(Context::Canceled())) << st.error().text();
}

// A round asks five instances at once: each query is held until five are in flight (or 2 s).
TEST(HealthWait, AsksFiveAtOnce) {
    auto platform = std::make_shared<FakePlatform>();
    std::mutex mu;
    std::condition_variable cv;
    int inFlight = 0, most = 0;
    platform->showInstance = [&](const std::string&, const domain::AppInstanceKey&) -> Result<domain::AppInstance> {
        std::unique_lock lock(mu);
        most = std::max(most, ++inFlight);
        cv.notify_all();
        // `most` never falls, so once five have met, later queries pass straight through. With
        // fewer in parallel the 2 s limit lets the test fail on the count instead of hanging.
        cv.wait_for(lock, 2s, [&] { return most >= 5; });
        --inFlight;
        return Platform::reporting("Ready");
    };
    std::vector<WaitedInstance> twelve;
    // More instances than may run at once, so the limit itself is exercised and not just the size
    // of the list.
    for (int i = 1; i <= 12; ++i) twelve.push_back(on(i));
    // Default options: MaxInFlight is kDefaultParallelism, which the count of five below depends
    // on.
    HealthWait w(platform, {}, [](const std::string&) {});
    ASSERT_TRUE(w.WaitReady(Context::Background(), twelve));
    EXPECT_EQ(most, 5);
}

// With the wait asked for, phase 5 waits for the instances the run created; one that fails its
// health check fails the deployment, which then rolls back what it created.
TEST(HealthCheckPhase, WaitsForTheCreatedInstancesAndAFailureRollsBack) {
    struct Case {
        const char* name;
        const char* site2State;
        // The manager is given no fake clock, so the case that never gets ready uses a time-out of
        // only 30 ms.
        support::Duration timeout;
        const char* error;  // empty: success
    } cases[] = {
        {"ready", "Ready", 5min, ""},
        {"an error state", "CreateError", 5min,
         "health check failed: instance web-1.0-instance on operator-a:site-2 (EU) reports state CreateError"},
        {"never ready", "Creating", 30ms,
         "health check failed: 1 instances not ready after 30ms: web-1.0-instance on operator-a:site-2 (EU): state Creating"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Doubles d;
        const std::string site2 = c.site2State;
        d.platform->showInstance = [&](const std::string&, const domain::AppInstanceKey& key) {
            // site-1 is ready in every case, so the outcome turns on site-2 alone and the time-out
            // message counts one instance.
            return Platform::reporting(key.CloudletKey.Name == "site-2" ? site2 : "Ready");
        };
        // The same fake serves as both repositories, so app and instance calls land in one ordered
        // list.
        auto manager = NewResourceManager(d.platform, d.platform, {WithLogger(d.log), WithHealthWait(c.timeout)});
        auto plan = planOf(ActionCreate, onSites(ActionCreate, 2));
        Applied out = manager->ApplyDeployment(Context::Background(), plan, k8sConfig({site(1), site(2)}), "manifest");
        const Lines created = {"CreateApp acme/web/1.0 EU", "CreateAppInstance " + kInst + "1 EU",
                               "CreateAppInstance " + kInst + "2 EU"};
        auto calls = d.platform->lines();
        // Sorts positions 1 and 2 only: the app must still come first, and any rollback calls
        // after them keep their recorded order.
        std::sort(calls.begin() + 1, calls.begin() + 3);  // the two creations run at once
        const std::string w = std::string("[RecreateStrategy] Phase 5: Waiting up to ") +
                              support::formatDuration(c.timeout) + " for 2 instances to be ready";
        EXPECT_EQ(d.log->with("Phase 5: Waiting").front(), w);
        if (std::string(c.error).empty()) {
            EXPECT_FALSE(out.error) << out.error->text();
            EXPECT_EQ(calls, created);
            EXPECT_EQ(d.log->with("is ready").size(), 2u);
            EXPECT_EQ(d.log->with("Phase 5 complete"), Lines{"[RecreateStrategy] Phase 5 complete: 2 instances ready"});
            // The success case ends here; what follows expects an error.
            continue;
        }
        // ASSERT rather than EXPECT, because the next line dereferences the error.
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->text(), c.error);
        EXPECT_FALSE(out.result.Success);
        EXPECT_TRUE(out.result.RollbackPerformed);
        // Newest first: site-2's instance, site-1's, then the app.
        Lines undone = created;
        undone.insert(undone.end(), {"DeleteAppInstance " + kInst + "2 EU", "DeleteAppInstance " + kInst + "1 EU",
                                     "DeleteApp acme/web/1.0 EU"});
        // Compared as one sequence: the three creations, then the three deletions. The deletions
        // were not sorted, so this also checks the order of the rollback.
        EXPECT_EQ(calls, undone);
    }
}

}  // namespace
}  // namespace orvane::apply
