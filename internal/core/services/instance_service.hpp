#pragma once
// The app-instance use cases: check the input, make one repository call, report every failure
// as a DomainError naming the operation and the instance.

#include <memory>

#include "internal/core/ports/driven/repositories.hpp"
#include "internal/core/ports/driving/services.hpp"

namespace orvane::services {

std::shared_ptr<ports::AppInstanceService> NewAppInstanceService(std::shared_ptr<ports::AppInstanceRepository> repo);

}  // namespace orvane::services
