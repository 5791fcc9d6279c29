#pragma once
// The records that the strategy's creates send, built from a planned action and the file, so
// that a create whose answer was lost can be checked against what was sent.

#include <string>

#include "internal/config/types.hpp"
#include "internal/core/apply/types.hpp"
#include "internal/core/domain/types.hpp"

namespace orvane::apply {

domain::AppInstanceKey instanceKey(const InstanceAction& action);
domain::AppInstance instanceToCreate(const InstanceAction& action, const config::OrvaneConfig& cfg);
domain::App appToCreate(const AppAction& action, const config::OrvaneConfig& cfg, const std::string& manifest);

}  // namespace orvane::apply
