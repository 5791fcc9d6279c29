#pragma once
// Records in the platform's own JSON, its wire form with the members as it names them: what
// --output json prints. The platform adapter owns that form.

#include "internal/core/domain/types.hpp"
#include "internal/support/json_writer.hpp"

namespace orvane::wiring {

void writeWireJson(support::JsonWriter& w, const domain::App& app);
void writeWireJson(support::JsonWriter& w, const domain::AppInstance& inst);

}  // namespace orvane::wiring
