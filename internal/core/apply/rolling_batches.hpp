#pragma once
// How a rolling release cuts a plan into batches: the sites that have work, in file order, a
// batch size at a time, and what the release does on each of them.

#include <cstdint>
#include <vector>

#include "internal/core/apply/types.hpp"

namespace orvane::apply {

// One site of a rolling release. Pointers into the plan, which outlives the batches.
struct RollingSite {
    config::InfraTemplate site;
    const InstanceAction* instance = nullptr;    // the file's instance there; none: only older versions
    std::vector<const InstanceAction*> retired;  // older versions' instances there, deleted last

    // The file's instance exists with other settings: it is deleted before it is created again.
    bool replaces() const;
    // The file's instance is created, new or again.
    bool creates() const;
    // Waited for until ready before the older versions go: created by the run, or already there.
    bool awaits() const;
};

// The older versions' instances in the plan, to be retired site by site.
std::vector<const InstanceAction*> supersededInstances(const DeploymentPlan& plan);

// The sites with work in file order, then those holding only older versions, in batches of
// `size` sites (fewer in the last; a size below one counts as one).
std::vector<std::vector<RollingSite>> rollingBatches(const DeploymentPlan& plan,
                                                     const std::vector<const InstanceAction*>& retired,
                                                     std::int64_t size);

// What a rolling release adds to the plan's estimate, which counts one round of instance work
// (creations, or re-creations, then the older versions' deletions): the rounds of the batches
// after the first.
support::Duration rollingExtraTime(const DeploymentPlan& plan, std::int64_t batchSize);

}  // namespace orvane::apply
