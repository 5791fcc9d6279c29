#pragma once
// The cloudlet use cases. Nothing in the client needs them yet, so every operation is refused.

#include <memory>

#include "internal/core/ports/driven/repositories.hpp"
#include "internal/core/ports/driving/services.hpp"

namespace orvane::services {

std::shared_ptr<ports::CloudletService> NewCloudletService(std::shared_ptr<ports::CloudletRepository> repo);

}  // namespace orvane::services
