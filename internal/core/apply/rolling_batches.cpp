/*
 * Groups a plan's instance work by site, cuts the sites into batches and works out what those
 * batches add to the estimate. rollingBatches starts one entry per instance action, attaches each
 * older instance to the entry of its site and then drops the entries without work.
 * rollingExtraTime repeats that grouping for all superseded instances and prices every batch with
 * roundTime.
 */
#include "internal/core/apply/rolling_batches.hpp"

#include <algorithm>

#include "internal/core/apply/desired_state.hpp"
#include "internal/core/apply/estimate_parts.hpp"

namespace orvane::apply {

bool RollingSite::replaces() const { return instance && instance->Type == ActionUpdate; }

bool RollingSite::creates() const {
    return instance && (instance->Type == ActionCreate || instance->Type == ActionUpdate);
}

// An instance that stays as it is is waited for too when older ones leave its site: the site
// must not be left without a ready instance because the one kept was not.
bool RollingSite::awaits() const { return creates() || (instance && instance->Current && !retired.empty()); }

std::vector<const InstanceAction*> supersededInstances(const DeploymentPlan& plan) {
    std::vector<const InstanceAction*> out;
    for (const auto& v : plan.Superseded)
        for (const auto& a : v.Instances) out.push_back(&a);
    return out;
}

std::vector<std::vector<RollingSite>> rollingBatches(const DeploymentPlan& plan,
                                                     const std::vector<const InstanceAction*>& retired,
                                                     std::int64_t size) {
    std::vector<RollingSite> sites;
    for (const auto& a : plan.InstanceActions) sites.push_back({a.Target, &a, {}});
    for (const auto* old : retired) {
        auto on = std::ranges::find_if(sites, [&](const RollingSite& s) { return sameSite(s.site, old->Target); });
        // The insertion may reallocate `sites`, so `on` is taken from its return value. A further
        // older instance on this site then finds the new entry, which keeps the site in one batch.
        if (on == sites.end()) on = sites.insert(sites.end(), RollingSite{old->Target, nullptr, {}});
        on->retired.push_back(old);
    }
    // Only possible once the older instances are attached: an unchanged instance stays in if
    // something retires beside it.
    std::erase_if(sites, [](const RollingSite& s) { return !s.creates() && s.retired.empty(); });

    // Clamped before the cast: a size of zero would keep the loop from advancing, and a negative
    // one would wrap to a huge count.
    const auto perBatch = static_cast<std::size_t>(std::max<std::int64_t>(size, 1));
    std::vector<std::vector<RollingSite>> batches;
    // Five sites with size 2 give [0,2), [2,4) and [4,5); no sites give no batches.
    for (std::size_t i = 0; i < sites.size(); i += perBatch)
        batches.emplace_back(sites.begin() + static_cast<std::ptrdiff_t>(i),
                             sites.begin() + static_cast<std::ptrdiff_t>(std::min(i + perBatch, sites.size())));
    return batches;
}

namespace {

// One round of the plan's estimate over these sites: the slowest kind of instance action, then
// the older versions' deletions.
support::Duration roundTime(const std::vector<RollingSite>& sites) {
    auto any = [&](auto pred) { return std::ranges::any_of(sites, pred); };
    support::Duration t{};
    if (any([](const RollingSite& s) { return s.replaces(); })) t = kInstanceUpdateTime;
    // Overwrites the update time, so one plain creation sets the figure for a mixed round.
    if (any([](const RollingSite& s) { return s.creates() && !s.replaces(); })) t = kInstanceCreateTime;
    if (any([](const RollingSite& s) { return !s.retired.empty(); })) t += kInstanceDeleteTime;
    return t;
}

}  // namespace

support::Duration rollingExtraTime(const DeploymentPlan& plan, std::int64_t batchSize) {
    const auto batches = rollingBatches(plan, supersededInstances(plan), batchSize);
    std::vector<RollingSite> all;
    support::Duration sum{};
    for (const auto& b : batches) {
        sum += roundTime(b);
        all.insert(all.end(), b.begin(), b.end());
    }
    // Three batches that only create sum to three creation times; less the one round already
    // counted, two remain. A single batch gives zero.
    return sum - roundTime(all);
}

}  // namespace orvane::apply
