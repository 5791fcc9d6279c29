#pragma once
// The app use cases: check the input, make one repository call, report every failure as a
// DomainError naming the operation and the app.

#include <memory>

#include "internal/core/ports/driven/repositories.hpp"
#include "internal/core/ports/driving/services.hpp"

namespace orvane::services {

std::shared_ptr<ports::AppService> NewAppService(std::shared_ptr<ports::AppRepository> repo);

}  // namespace orvane::services
