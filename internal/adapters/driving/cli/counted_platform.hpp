#pragma once
// The platform's repositories as a run's calls see them: each call gets a deadline of its own,
// the calls under way are counted and named, so that an interrupt can say what it waits for,
// and they can be cut short once the interrupt's grace is over.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/core/apply/types.hpp"
#include "internal/core/ports/driven/repositories.hpp"

namespace orvane::cli {

class CountedPlatform final : public ports::AppRepository, public ports::AppInstanceRepository {
public:
    // Each call ends with an error once `deadline` has passed without its answer, or earlier
    // when the caller's own context ends.
    CountedPlatform(std::shared_ptr<ports::AppRepository> apps, std::shared_ptr<ports::AppInstanceRepository> instances,
                    support::Duration deadline = apply::kCallDeadline)
        : apps_(std::move(apps)), instances_(std::move(instances)), deadline_(deadline) {}

    // Calls begun and not yet returned, from any thread.
    int inFlight() const;
    // The calls under way that change the platform, whose outcome is not known yet, as the
    // rollback names resources: "create instance web-1.0-instance on op/site-1 (EU)".
    std::vector<std::string> changesInFlight() const;

    struct Cut {
        int calls = 0;                     // every call that was under way
        std::vector<std::string> changes;  // those of them that change the platform, named
    };
    // Marks the calls under way now, those that cut() ends: calls begun later (the check of a
    // cut create, the rollback) run with their deadline alone.
    void mark();
    // Ends the marked calls still under way.
    Cut cut();

    ports::Status CreateApp(const ports::Context& ctx, const std::string& region, const domain::App* app) override;
    ports::Status DeleteApp(const ports::Context& ctx, const std::string& region, domain::AppKey key) override;
    ports::Result<domain::App> ShowApp(const ports::Context& ctx, const std::string& region, domain::AppKey key) override;
    ports::Result<std::vector<domain::App>> ShowApps(const ports::Context& ctx, const std::string& region,
                                                     domain::AppKey filter) override;
    ports::Status UpdateApp(const ports::Context& ctx, const std::string& region, const domain::App* app) override;

    ports::Status CreateAppInstance(const ports::Context& ctx, const std::string& region,
                                    const domain::AppInstance* inst) override;
    ports::Status DeleteAppInstance(const ports::Context& ctx, const std::string& region,
                                    domain::AppInstanceKey key) override;
    ports::Status RefreshAppInstance(const ports::Context& ctx, const std::string& region,
                                     domain::AppInstanceKey key) override;
    ports::Result<domain::AppInstance> ShowAppInstance(const ports::Context& ctx, const std::string& region,
                                                       domain::AppInstanceKey key) override;
    ports::Result<std::vector<domain::AppInstance>> ShowAppInstances(const ports::Context& ctx,
                                                                     const std::string& region,
                                                                     domain::AppInstanceKey filter) override;
    ports::Status UpdateAppInstance(const ports::Context& ctx, const std::string& region,
                                    const domain::AppInstance* inst) override;

private:
    struct Flight {
        std::string change;  // empty for a read
        support::Context ctx;
        bool marked = false;
        bool cut = false;
    };

    std::uint64_t begin(const support::Context& ctx, std::string change);
    // Forgets the call; true when it was cut.
    bool end(std::uint64_t id);
    // The call's error, saying so when the deadline or a cut ended it rather than the caller.
    support::Error ended(const support::Error& err, const ports::Context& caller, const support::Context& call,
                         bool wasCut) const;

    // Runs call(ctx) under the call's own context, counted while it runs.
    template <class F>
    auto counted(const ports::Context& ctx, std::string change, F&& call) {
        const support::Context limited = ctx.WithTimeout(deadline_);
        const std::uint64_t id = begin(limited, std::move(change));
        auto out = call(limited);
        const bool wasCut = end(id);
        if (!out) out = support::fail(ended(out.error(), ctx, limited, wasCut));
        return out;
    }

    std::shared_ptr<ports::AppRepository> apps_;
    std::shared_ptr<ports::AppInstanceRepository> instances_;
    support::Duration deadline_;
    mutable std::mutex mu_;  // guards the calls under way
    std::map<std::uint64_t, Flight> flights_;
    std::uint64_t next_ = 0;
};

}  // namespace orvane::cli
