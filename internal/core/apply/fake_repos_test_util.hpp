#pragma once
// For tests: in-memory repositories that answer from tables, record their calls and count how
// many queries run at once. Safe to call from several threads.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/ports/driven/repositories.hpp"

namespace orvane::apply::testing {

using support::Context;
using support::Result;
using support::Status;

inline std::unexpected<support::Error> unexpectedCall(const char* op) {
    return support::fail(std::string("unexpected call ") + op);
}

struct AppCall {
    std::string region;
    domain::AppKey key;
    std::optional<Context::Clock::time_point> deadline;
};

class FakeApps final : public ports::AppRepository {
public:
    // The answer of ShowApp; unset: an error reading "app not found".
    std::function<Result<domain::App>(const Context&)> answer;
    // Answers by region, ahead of `answer`.
    std::map<std::string, Result<domain::App>> inRegion;

    Result<domain::App> ShowApp(const Context& ctx, const std::string& region, domain::AppKey key) override {
        {
            std::lock_guard lock(mu_);
            calls_.push_back({region, key, ctx.deadline()});
        }
        if (auto it = inRegion.find(region); it != inRegion.end()) return it->second;
        if (!answer) return support::fail("app not found");
        return answer(ctx);
    }
    std::vector<AppCall> calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }

    Status CreateApp(const Context&, const std::string&, const domain::App*) override { return unexpectedCall("CreateApp"); }
    Status DeleteApp(const Context&, const std::string&, domain::AppKey) override { return unexpectedCall("DeleteApp"); }
    // The answer of ShowApps; unset: a call is unexpected (the recreate planner makes none).
    std::function<Result<std::vector<domain::App>>(const domain::AppKey& filter)> listed;

    Result<std::vector<domain::App>> ShowApps(const Context& ctx, const std::string& region,
                                              domain::AppKey filter) override {
        {
            std::lock_guard lock(mu_);
            listCalls_.push_back({region, filter, ctx.deadline()});
        }
        if (!listed) return unexpectedCall("ShowApps");
        return listed(filter);
    }
    std::vector<AppCall> listCalls() const {
        std::lock_guard lock(mu_);
        return listCalls_;
    }
    Status UpdateApp(const Context&, const std::string&, const domain::App*) override { return unexpectedCall("UpdateApp"); }

private:
    mutable std::mutex mu_;
    std::vector<AppCall> calls_;
    std::vector<AppCall> listCalls_;
};

struct InstanceCall {
    std::string region;
    domain::AppInstanceKey key;
};

class FakeInstances final : public ports::AppInstanceRepository {
public:
    // Answers by cloudlet name; a cloudlet without one answers "instance not found".
    std::map<std::string, Result<domain::AppInstance>> answers;
    // Answers by "<instance name>@<cloudlet name>", asked before `answers`.
    std::map<std::string, Result<domain::AppInstance>> named;
    // Runs inside each query, before it answers (to hold it, or to wait for the context).
    std::function<void(const Context&, const std::string& cloudlet)> during;

    Result<domain::AppInstance> ShowAppInstance(const Context& ctx, const std::string& region,
                                                domain::AppInstanceKey key) override {
        {
            std::lock_guard lock(mu_);
            calls_.push_back({region, key});
            maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
        }
        cv_.notify_all();
        if (during) during(ctx, key.CloudletKey.Name);
        {
            std::lock_guard lock(mu_);
            --inFlight_;
        }
        if (auto n = named.find(key.Name + "@" + key.CloudletKey.Name); n != named.end()) return n->second;
        auto it = answers.find(key.CloudletKey.Name);
        if (it == answers.end()) return support::fail("instance not found");
        return it->second;
    }

    // Waits until `n` queries have been in flight at once, or 5 s; true when they were.
    bool awaitInFlight(int n) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return maxInFlight_ >= n; });
    }
    std::vector<InstanceCall> calls() const {
        std::lock_guard lock(mu_);
        return calls_;
    }
    int maxInFlight() const {
        std::lock_guard lock(mu_);
        return maxInFlight_;
    }

    Status CreateAppInstance(const Context&, const std::string&, const domain::AppInstance*) override {
        return unexpectedCall("CreateAppInstance");
    }
    Status DeleteAppInstance(const Context&, const std::string&, domain::AppInstanceKey) override {
        return unexpectedCall("DeleteAppInstance");
    }
    Status RefreshAppInstance(const Context&, const std::string&, domain::AppInstanceKey) override {
        return unexpectedCall("RefreshAppInstance");
    }
    Result<std::vector<domain::AppInstance>> ShowAppInstances(const Context&, const std::string&,
                                                              domain::AppInstanceKey) override {
        return unexpectedCall("ShowAppInstances");
    }
    Status UpdateAppInstance(const Context&, const std::string&, const domain::AppInstance*) override {
        return unexpectedCall("UpdateAppInstance");
    }

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<InstanceCall> calls_;
    int inFlight_ = 0;
    int maxInFlight_ = 0;
};

}  // namespace orvane::apply::testing
