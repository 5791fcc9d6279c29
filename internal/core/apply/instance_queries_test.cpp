// Instance queries a few at a time give the plan, the output and the error of the sequential
// walk; the fakes answer out of order to show it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "internal/core/apply/fake_repos_test_util.hpp"
#include "internal/core/apply/planner.hpp"

namespace orvane::apply {
namespace {

using support::Context;
using testing::FakeApps;
using testing::FakeInstances;

// One letter per target: N not found, 4 a failure reading 404, U unchanged, C changed flavor,
// F a failure that ends planning, f another one.
std::vector<config::InfraTemplate> targetsFor(std::string_view outcomes, FakeInstances& insts) {
    std::vector<config::InfraTemplate> targets;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        // Regions alternate, US at even and EU at odd indexes, and the index goes into the
        // cloudlet name, where planOnce reads it back for its delays.
        config::InfraTemplate t{i % 2 ? "EU" : "US", "op", "site-" + std::to_string(i), "small"};
        domain::AppInstance inst;
        inst.Key = {"acme", "demo-1.0-instance", {t.CloudletOrg, t.CloudletName}};
        // The file asks for small, so a platform answer of large is what makes 'C' a change and
        // 'U' none.
        inst.Flavor = {outcomes[i] == 'C' ? "large" : "small"};
        switch (outcomes[i]) {
            case 'U':
            case 'C': insts.answers.emplace(t.CloudletName, inst); break;
            case '4': insts.answers.emplace(t.CloudletName, support::fail("HTTP 404 from " + t.CloudletName)); break;
            case 'F': insts.answers.emplace(t.CloudletName, support::fail("service unavailable at " + t.CloudletName)); break;
            case 'f': insts.answers.emplace(t.CloudletName, support::fail("connection reset at " + t.CloudletName)); break;
            default: break;
        }
        targets.push_back(t);
    }
    return targets;
}

config::OrvaneConfig dockerFile(std::vector<config::InfraTemplate> targets) {
    config::OrvaneConfig c;
    c.Metadata = {"demo", "1.0", "acme"};
    c.Spec.DockerApp = config::DockerApp{"", "nginx"};
    c.Spec.InfraTemplate = std::move(targets);
    return c;
}

// What a plan run shows to its caller, flattened into comparable values so that one == covers the
// parallel and the sequential run.
struct Outcome {
    std::string error, resultError, summary, out;
    std::vector<std::string> actions;  // type, reason and changes of each instance action
    // Stays -1 when no plan came back, which sets that case apart from a plan with zero actions.
    std::int64_t total = -1;
    support::Duration estimate{};
    bool operator==(const Outcome&) const = default;
};

Outcome planOnce(std::string_view outcomes, bool parallel) {
    auto apps = std::make_shared<FakeApps>();
    apps->answer = [](const Context&) -> support::Result<domain::App> {
        domain::App a;
        a.Key = {"acme", "demo", "1.0"};
        a.Deployment = "kubernetes";  // a change, so that a Changes line is printed first
        return a;
    };
    auto insts = std::make_shared<FakeInstances>();
    auto targets = targetsFor(outcomes, *insts);
    // Answers come back out of target order.
    insts->during = [](const Context&, const std::string& cloudlet) {
        // The name is site- and the index, so the digits start at position 5.
        const int i = std::stoi(cloudlet.substr(5));
        // 7919 leaves 4 when divided by 5, so indexes 0 to 4 wait 0, 2000, 1500, 1000 and 500
        // microseconds: started together, target 4 answers before target 1.
        std::this_thread::sleep_for(std::chrono::microseconds((i * 7919) % 5 * 500));
    };
    Outcome o;
    OrvanePlanner planner(apps, insts, [&](std::string_view s) { o.out += s; });
    PlanOptions opts = DefaultPlanOptions();
    opts.ParallelQueries = parallel;
    auto r = planner.PlanWithOptions(Context::Background(), dockerFile(targets), opts);
    if (r.error) o.error = r.error->text();
    if (r.result.Error) o.resultError = r.result.Error->text();
    if (r.result.Plan) {
        const auto& p = *r.result.Plan;
        // Drops the first line of the summary from the comparison. The summary must contain a
        // newline, since substr throws when given npos.
        o.summary = p.Summary.substr(p.Summary.find('\n'));
        for (const auto& a : p.InstanceActions) {
            o.actions.push_back(a.Type + " " + a.Reason);
            for (const auto& c : a.Changes) o.actions.push_back(c);
        }
        o.total = p.TotalActions;
        o.estimate = p.EstimatedDuration;
    }
    return o;
}

// Rows cover a lone target, failures with further targets behind them, several failures of both
// kinds and lists longer than the default gate of five.
TEST(ParallelQueries, SameOutcomeAsOneAfterAnother) {
    for (std::string_view outcomes : {"U", "N", "F", "UUUUUUU", "NCUN4", "UCNNCU4UNCCNU", "UFNF", "FFFFFF",
                                      "NNNNNNNNNNNNF", "UUUUUUUUUUUfUUUUUUUF", "CCCCCCCCCF", "4444444444"}) {
        const Outcome seq = planOnce(outcomes, false);
        const Outcome par = planOnce(outcomes, true);
        EXPECT_EQ(par, seq) << outcomes;
        EXPECT_TRUE(seq.out.starts_with("Changes: [App type changed: KUBERNETES -> DOCKER]\n")) << outcomes;
        // An error is expected exactly when the row holds F or f, so NCUN4 and 4444444444 must
        // plan to the end: a failure reading 404 counts as not found.
        EXPECT_EQ(seq.error.empty(), outcomes.find_first_of("Ff") == std::string_view::npos) << outcomes;
    }
}

// Twelve targets match the largest gate tried, and the hook holds calls back until as many as the
// gate are in flight. reachedGate shows that the gate is filled, maxInFlight that it is not
// exceeded.
TEST(ParallelQueries, AtMostTheGateAtOnce) {
    // The default gate is five; another one is held to just as well.
    for (std::size_t gate : {kDefaultParallelism, std::size_t{1}, std::size_t{3}, std::size_t{12}}) {
        SCOPED_TRACE(gate);
        auto apps = std::make_shared<FakeApps>();
        auto insts = std::make_shared<FakeInstances>();
        auto targets = targetsFor("NNNNNNNNNNNN", *insts);
        std::atomic<bool> reachedGate{false};
        insts->during = [&](const Context&, const std::string&) {
            if (insts->awaitInFlight(static_cast<int>(gate))) reachedGate = true;
        };
        OrvanePlanner planner(apps, insts, [](std::string_view) {});
        PlanOptions opts = DefaultPlanOptions();
        // For the default gate the option is left untouched, so that round tests the value the
        // planner takes by itself.
        if (gate != kDefaultParallelism) opts.MaxInFlight = gate;
        auto r = planner.PlanWithOptions(Context::Background(), dockerFile(targets), opts);
        ASSERT_FALSE(r.error);
        EXPECT_TRUE(reachedGate);
        EXPECT_EQ(insts->maxInFlight(), static_cast<int>(gate));
        EXPECT_EQ(insts->calls().size(), 12u);
        EXPECT_EQ(r.result.Plan->InstanceActions.size(), 12u);
    }
}

TEST(ParallelQueries, OffMeansOneAtATimeInFileOrderStoppingAtTheFailure) {
    auto apps = std::make_shared<FakeApps>();
    auto insts = std::make_shared<FakeInstances>();
    auto targets = targetsFor("NUCNFUU", *insts);
    OrvanePlanner planner(apps, insts, [](std::string_view) {});
    PlanOptions opts = DefaultPlanOptions();
    opts.ParallelQueries = false;
    auto r = planner.PlanWithOptions(Context::Background(), dockerFile(targets), opts);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text(), "failed to query current instance state: service unavailable at site-4");
    EXPECT_EQ(insts->maxInFlight(), 1);
    const auto calls = insts->calls();
    // Sites 0 to 4 are asked and site-4 fails, so the two U targets behind it get no query.
    ASSERT_EQ(calls.size(), 5u);
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].key.CloudletKey.Name, targets[i].CloudletName);
}

// Both failures happen, the later target's first: site-3 lowers the stop index to 3, then site-1
// lowers it to 1 and its error is the one returned.
TEST(ParallelQueries, FirstFailingTargetInFileOrderDecides) {
    auto apps = std::make_shared<FakeApps>();
    auto insts = std::make_shared<FakeInstances>();
    auto targets = targetsFor("NFNf", *insts);
    // site-1 answers only after site-3 has failed.
    std::atomic<bool> lastAsked{false};
    insts->during = [&](const Context&, const std::string& cloudlet) {
        if (cloudlet == "site-3") lastAsked = true;
        if (cloudlet != "site-1") return;
        // The wait ends after about 500 rounds of 1 ms, so a planner that does not query site-3
        // meanwhile fails the lastAsked check instead of hanging.
        for (int i = 0; i < 500 && !lastAsked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // lastAsked is set when site-3 is asked, before its answer is back; the extra 20 ms give
        // that failure time to be recorded first.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    OrvanePlanner planner(apps, insts, [](std::string_view) {});
    auto r = planner.PlanWithOptions(Context::Background(), dockerFile(targets), DefaultPlanOptions());
    EXPECT_TRUE(lastAsked);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->text(), "failed to query current instance state: service unavailable at site-1");
    EXPECT_EQ(r.result.Error->text(), r.error->text());
    EXPECT_FALSE(r.result.Plan);
}

}  // namespace
}  // namespace orvane::apply
