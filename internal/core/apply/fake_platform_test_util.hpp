#pragma once
// For tests of deployment execution: one in-memory platform serving both repository ports. It
// records every call in order, can fail any call it is told to, lets a test hold calls while
// they are in flight, and counts how many are in flight at once. Safe from several threads.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/core/apply/types.hpp"
#include "internal/core/domain/errors.hpp"
#include "internal/core/ports/driven/repositories.hpp"
#include "internal/support/answered_error.hpp"
#include "internal/support/logger.hpp"

namespace orvane::apply::testing {

using support::Context;
using support::Result;
using support::Status;

struct PlatformCall {
    std::string op;  // CreateApp, DeleteApp, CreateAppInstance, DeleteAppInstance
    std::string region;
    std::string what;  // "acme/web/1.0" or "web-1.0-instance@op/site-1"
    int nth = 0;       // 1 for the first call of this op, 2 for the second, ...
    std::thread::id thread;
    std::optional<domain::App> app;
    std::optional<domain::AppInstance> inst;
    // "op what region", the form the tests compare call lists in.
    std::string line() const { return op + " " + what + " " + region; }
};

class FakePlatform final : public ports::AppRepository, public ports::AppInstanceRepository {
public:
    // The outcome of each call; unset or returning success: the call succeeds.
    std::function<Status(const PlatformCall&)> outcome;
    // Runs inside each call while it is in flight, outside the lock, with the call's context.
    std::function<void(const PlatformCall&, const Context&)> during;

    Status CreateApp(const Context& ctx, const std::string& region, const domain::App* app) override {
        PlatformCall c{"CreateApp", region, keyText(app->Key), 0, {}, *app, {}};
        return serve(ctx, std::move(c));
    }
    Status DeleteApp(const Context& ctx, const std::string& region, domain::AppKey key) override {
        return serve(ctx, {"DeleteApp", region, keyText(key), 0, {}, {}, {}});
    }
    Status CreateAppInstance(const Context& ctx, const std::string& region, const domain::AppInstance* inst) override {
        return serve(ctx, {"CreateAppInstance", region, keyText(inst->Key), 0, {}, {}, *inst});
    }
    Status DeleteAppInstance(const Context& ctx, const std::string& region, domain::AppInstanceKey key) override {
        return serve(ctx, {"DeleteAppInstance", region, keyText(key), 0, {}, {}, {}});
    }

    std::vector<PlatformCall> calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& c : calls()) out.push_back(c.line());
        return out;
    }
    int maxInFlight() const {
        std::lock_guard lock(mu_);
        return maxInFlight_;
    }
    // Waits until `n` calls have been in flight at once, or 5 s; true when they were.
    bool awaitInFlight(int n) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return maxInFlight_ >= n; });
    }

    static std::string keyText(const domain::AppKey& k) { return k.Organization + "/" + k.Name + "/" + k.Version; }
    static std::string keyText(const domain::AppInstanceKey& k) {
        return k.Name + "@" + k.CloudletKey.Organization + "/" + k.CloudletKey.Name;
    }

    // Outcome: the nth call (from 1) of `op` fails with `message`; n = 0 fails every one.
    static std::function<Status(const PlatformCall&)> failing(std::string op, int nth, std::string message) {
        return [=](const PlatformCall& c) -> Status {
            if (c.op == op && (nth == 0 || c.nth == nth)) return support::fail(message);
            return {};
        };
    }

    // The answers of ShowApp and ShowAppInstance (not recorded as calls); unset: not found, as
    // the fake holds no records (so the check after a failed create finds none).
    std::function<Result<domain::App>(const std::string& region, const domain::AppKey&)> showApp;
    std::function<Result<domain::AppInstance>(const std::string& region, const domain::AppInstanceKey&)> showInstance;

    Result<domain::App> ShowApp(const Context&, const std::string& region, domain::AppKey key) override {
        return showApp ? showApp(region, key) : support::fail(support::Error(domain::ErrAppNotFound()));
    }
    Result<std::vector<domain::App>> ShowApps(const Context&, const std::string&, domain::AppKey) override {
        return unexpected();
    }
    Status UpdateApp(const Context&, const std::string&, const domain::App*) override { return unexpected(); }
    Status RefreshAppInstance(const Context&, const std::string&, domain::AppInstanceKey) override {
        return unexpected();
    }
    Result<domain::AppInstance> ShowAppInstance(const Context&, const std::string& region,
                                                domain::AppInstanceKey key) override {
        return showInstance ? showInstance(region, key) : support::fail(support::Error(domain::ErrInstanceNotFound()));
    }
    Result<std::vector<domain::AppInstance>> ShowAppInstances(const Context&, const std::string&,
                                                              domain::AppInstanceKey) override {
        return unexpected();
    }
    Status UpdateAppInstance(const Context&, const std::string&, const domain::AppInstance*) override {
        return unexpected();
    }

private:
    static std::unexpected<support::Error> unexpected() { return support::fail("unexpected call"); }

    Status serve(const Context& ctx, PlatformCall c) {
        {
            std::lock_guard lock(mu_);
            c.nth = ++counts_[c.op];
            c.thread = std::this_thread::get_id();
            calls_.push_back(c);
            maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
        }
        cv_.notify_all();
        if (during) during(c, ctx);
        {
            std::lock_guard lock(mu_);
            --inFlight_;
        }
        return outcome ? outcome(c) : Status{};
    }

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<PlatformCall> calls_;
    std::map<std::string, int> counts_;
    int inFlight_ = 0;
    int maxInFlight_ = 0;
};

// Collects the lines logged, from any thread.
class CapturingLogger final : public support::Logger {
public:
    void Printf(std::string_view line) override {
        std::lock_guard lock(mu_);
        lines_.emplace_back(line);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mu_);
        return lines_;
    }
    // The lines that contain `part`, in order.
    std::vector<std::string> with(std::string_view part) const {
        std::vector<std::string> out;
        for (const auto& l : lines())
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }

private:
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
};

// An error as the client makes it from an answer of `status`; afterUnknown: it came after a
// send of the same call whose outcome was unknown.
class Answer final : public support::ErrorNode, public support::AnsweredError {
public:
    Answer(long status, bool afterUnknown) : status_(status), afterUnknown_(afterUnknown) {}
    std::string text() const override { return "answered " + std::to_string(status_); }
    long answerStatus() const override { return status_; }
    bool afterUnknownSend() const override { return afterUnknown_; }

private:
    long status_;
    bool afterUnknown_;
};

inline support::Error answered(long status, bool afterUnknown = false) {
    return support::Error(std::make_shared<Answer>(status, afterUnknown));
}

using Lines = std::vector<std::string>;

// The platform and the log that a strategy or manager under test is given.
struct Doubles {
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    std::shared_ptr<CapturingLogger> log = std::make_shared<CapturingLogger>();
};

// Deployment of app acme/web 1.0 ("web-1.0-instance" on every target).
inline const std::string kInstanceName = "web-1.0-instance";
// The instance on site-N as FakePlatform names it in its call lines, less the N.
inline const std::string kInst = kInstanceName + "@operator-a/site-";

inline config::InfraTemplate site(int n, std::string region = "EU") {
    return {std::move(region), "operator-a", "site-" + std::to_string(n), "small"};
}

inline config::OrvaneConfig k8sConfig(std::vector<config::InfraTemplate> targets = {site(1)}) {
    config::OrvaneConfig cfg;
    cfg.Kind = "orvane-deployment";
    cfg.Metadata = {"web", "1.0", "acme"};
    cfg.Spec.K8sApp = config::K8sApp{"/deploy/k8s.yaml"};
    cfg.Spec.InfraTemplate = std::move(targets);
    return cfg;
}

inline InstanceAction instanceAction(std::string_view type, const config::InfraTemplate& target) {
    auto desired = std::make_shared<InstanceState>();
    desired->Name = kInstanceName;
    desired->AppName = "web";
    desired->AppVersion = "1.0";
    desired->Organization = "acme";
    desired->Region = target.Region;
    desired->CloudletOrg = target.CloudletOrg;
    desired->CloudletName = target.CloudletName;
    desired->FlavorName = target.FlavorName;
    InstanceAction a;
    a.Type = type;
    a.Target = target;
    a.Desired = desired;
    a.InstanceName = kInstanceName;
    a.Reason = "planned";
    return a;
}

// A plan with the app action `appType` and one instance action per (type, target).
inline std::shared_ptr<DeploymentPlan> planOf(std::string_view appType,
                                              std::vector<std::pair<std::string_view, config::InfraTemplate>> instances) {
    auto app = std::make_shared<AppState>();
    app->Name = "web";
    app->Version = "1.0";
    app->Organization = "acme";
    app->Region = "EU";
    app->AppType = AppTypeKubernetes;
    auto plan = std::make_shared<DeploymentPlan>();
    plan->ConfigName = "web";
    plan->AppAction.Type = appType;
    plan->AppAction.Desired = app;
    plan->AppAction.Reason = "planned";
    for (const auto& [type, target] : instances) plan->InstanceActions.push_back(instanceAction(type, target));
    return plan;
}

// The plan with the app also in `region`, planned there as `appType`.
inline std::shared_ptr<DeploymentPlan> alsoIn(std::shared_ptr<DeploymentPlan> plan, std::string region,
                                              std::string_view appType) {
    AppAction& a = plan->MoreAppActions.emplace_back(plan->AppAction);
    auto desired = std::make_shared<AppState>(*a.Desired);
    desired->Region = std::move(region);
    a.Desired = desired;
    a.Type = appType;
    return plan;
}

// The plan as the planner makes it for resources that exist: each app or instance that is not
// to be created carries the record read from the platform, with manifest "old" and flavor "old".
inline std::shared_ptr<DeploymentPlan> withRecords(std::shared_ptr<DeploymentPlan> plan) {
    for (auto* a : plan->AppActions()) {
        if (a->Type == ActionCreate) continue;
        auto current = std::make_shared<AppState>(*a->Desired);
        auto app = std::make_shared<domain::App>();
        app->Key = {current->Organization, current->Name, current->Version};
        app->Deployment = "kubernetes";
        app->DeploymentManifest = "old";
        app->Fields = {"reported by the platform"};
        current->Exists = true;
        current->Record = app;
        a->Current = current;
    }
    for (auto& a : plan->InstanceActions) {
        if (a.Type == ActionCreate) continue;
        auto current = std::make_shared<InstanceState>(*a.Desired);
        auto inst = std::make_shared<domain::AppInstance>();
        inst->Key = {current->Organization, a.InstanceName, {a.Target.CloudletOrg, a.Target.CloudletName}};
        inst->AppKey = {current->Organization, current->AppName, current->AppVersion};
        inst->Flavor.Name = "old";
        inst->State = "Ready";
        current->Exists = true;
        current->Record = inst;
        a.Current = current;
    }
    return plan;
}

// Instance actions of one type on sites 1..n.
inline std::vector<std::pair<std::string_view, config::InfraTemplate>> onSites(std::string_view type, int n) {
    std::vector<std::pair<std::string_view, config::InfraTemplate>> out;
    for (int i = 1; i <= n; ++i) out.emplace_back(type, site(i));
    return out;
}

inline StrategyConfig fastConfig(std::int64_t maxRetries = 5, bool parallel = true) {
    return {maxRetries, std::chrono::minutes(5), parallel, std::chrono::milliseconds(1)};
}

}  // namespace orvane::apply::testing
