/*
 * Forwards each repository method to the wrapped repository through counted(), which gives the
 * call a timed context, enters it in flights_ with begin(), runs it on the calling thread and
 * removes it with end(). The map under mu_ is what the calling threads share with whoever handles
 * an interrupt. The lock is not held while a call runs, so asking for the counts or cutting does
 * not wait for the platform. cut() ends what an earlier mark() flagged, so without a mark it ends
 * nothing. A failed call passes through ended(), which adds what stopped it.
 */
#include "internal/adapters/driving/cli/counted_platform.hpp"

#include "internal/core/apply/resource_names.hpp"
#include "internal/support/answered_error.hpp"
#include "internal/support/duration.hpp"

namespace orvane::cli {

using apply::describeApp;
using apply::describeInstance;
using ports::Context;
using ports::Result;
using ports::Status;

int CountedPlatform::inFlight() const {
    std::lock_guard lock(mu_);
    return static_cast<int>(flights_.size());
}

std::vector<std::string> CountedPlatform::changesInFlight() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    // Ids only grow and the map is ordered by id, so the names come out in the order the calls
    // began.
    for (const auto& [id, f] : flights_)
        if (!f.change.empty()) out.push_back(f.change);
    return out;
}

void CountedPlatform::mark() {
    std::lock_guard lock(mu_);
    for (auto& [id, f] : flights_) f.marked = true;
}

CountedPlatform::Cut CountedPlatform::cut() {
    std::lock_guard lock(mu_);
    Cut out;
    // The mark stays on a flight until end() removes it, so a second cut() counts a call again if
    // it has not returned by then.
    for (auto& [id, f] : flights_) {
        if (!f.marked) continue;
        // Set before the cancel and under the same lock: the thread that the cancel wakes must
        // take mu_ in end(), and so finds the flag already there.
        f.cut = true;
        f.ctx.cancel();
        ++out.calls;
        if (!f.change.empty()) out.changes.push_back(f.change);
    }
    return out;
}

std::uint64_t CountedPlatform::begin(const support::Context& ctx, std::string change) {
    std::lock_guard lock(mu_);
    const std::uint64_t id = next_++;
    // The stored context is the one handed to the call, not the caller's, so cancelling it ends
    // this call alone.
    flights_.emplace(id, Flight{std::move(change), ctx});
    return id;
}

bool CountedPlatform::end(std::uint64_t id) {
    std::lock_guard lock(mu_);
    // The id must come from begin() and still be listed, as the lookup is not checked. counted()
    // ends each id once.
    auto it = flights_.find(id);
    // Read before the erase, which destroys the flight.
    const bool wasCut = it->second.cut;
    flights_.erase(it);
    return wasCut;
}

support::Error CountedPlatform::ended(const support::Error& err, const Context& caller, const support::Context& call,
                                      bool wasCut) const {
    // The order of the tests decides the wording. An answer from the platform comes first, because
    // a cut or a deadline that arrives just after it did not cause the error.
    if (support::answeredError(err)) return err;  // the platform answered, whatever came after
    if (wasCut) return support::wrap("cut short after the interrupt", err);
    // The caller's own limit (a shorter one of its own, or its cancellation) speaks for itself.
    if (caller.done() || !call.done()) return err;
    // Reached when the call's context is over, the caller's is not and nothing cut it, which
    // leaves the deadline. With 30ms the text becomes "no answer within 30ms: " and then the
    // call's own error.
    return support::wrap("no answer within " + support::formatDuration(deadline_), err);
}

Status CountedPlatform::CreateApp(const Context& ctx, const std::string& region, const domain::App* app) {
    // The name is built from app->Key before the call starts, so app must not be null.
    return counted(ctx, "create " + describeApp(app->Key, region),
                   [&](const Context& c) { return apps_->CreateApp(c, region, app); });
}
Status CountedPlatform::DeleteApp(const Context& ctx, const std::string& region, domain::AppKey key) {
    return counted(ctx, "delete " + describeApp(key, region),
                   [&](const Context& c) { return apps_->DeleteApp(c, region, key); });
}
Result<domain::App> CountedPlatform::ShowApp(const Context& ctx, const std::string& region, domain::AppKey key) {
    // The empty name makes this a read: it counts in inFlight() and in Cut::calls, but is not
    // listed among the changes.
    return counted(ctx, {}, [&](const Context& c) { return apps_->ShowApp(c, region, key); });
}
Result<std::vector<domain::App>> CountedPlatform::ShowApps(const Context& ctx, const std::string& region,
                                                           domain::AppKey filter) {
    return counted(ctx, {}, [&](const Context& c) { return apps_->ShowApps(c, region, filter); });
}
Status CountedPlatform::UpdateApp(const Context& ctx, const std::string& region, const domain::App* app) {
    return counted(ctx, "update " + describeApp(app->Key, region),
                   [&](const Context& c) { return apps_->UpdateApp(c, region, app); });
}

Status CountedPlatform::CreateAppInstance(const Context& ctx, const std::string& region,
                                          const domain::AppInstance* inst) {
    return counted(ctx, "create " + describeInstance(inst->Key, region),
                   [&](const Context& c) { return instances_->CreateAppInstance(c, region, inst); });
}
Status CountedPlatform::DeleteAppInstance(const Context& ctx, const std::string& region, domain::AppInstanceKey key) {
    return counted(ctx, "delete " + describeInstance(key, region),
                   [&](const Context& c) { return instances_->DeleteAppInstance(c, region, key); });
}
Status CountedPlatform::RefreshAppInstance(const Context& ctx, const std::string& region, domain::AppInstanceKey key) {
    // A refresh is named like a create or a delete, so an interrupt lists it among the changes
    // whose outcome is unknown.
    return counted(ctx, "refresh " + describeInstance(key, region),
                   [&](const Context& c) { return instances_->RefreshAppInstance(c, region, key); });
}
Result<domain::AppInstance> CountedPlatform::ShowAppInstance(const Context& ctx, const std::string& region,
                                                             domain::AppInstanceKey key) {
    return counted(ctx, {}, [&](const Context& c) { return instances_->ShowAppInstance(c, region, key); });
}
Result<std::vector<domain::AppInstance>> CountedPlatform::ShowAppInstances(const Context& ctx,
                                                                           const std::string& region,
                                                                           domain::AppInstanceKey filter) {
    return counted(ctx, {}, [&](const Context& c) { return instances_->ShowAppInstances(c, region, filter); });
}
Status CountedPlatform::UpdateAppInstance(const Context& ctx, const std::string& region,
                                          const domain::AppInstance* inst) {
    return counted(ctx, "update " + describeInstance(inst->Key, region),
                   [&](const Context& c) { return instances_->UpdateAppInstance(c, region, inst); });
}

}  // namespace orvane::cli
