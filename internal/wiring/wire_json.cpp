/*
 * Converts a domain record to the platform adapter's API type and lets the adapter write it to the
 * given writer.
 */
#include "internal/wiring/wire_json.hpp"

#include "internal/adapters/driven/orvane/client.hpp"

namespace orvane::wiring {

void writeWireJson(support::JsonWriter& w, const domain::App& app) { platform::writeJson(w, platform::toAPIApp(app)); }

void writeWireJson(support::JsonWriter& w, const domain::AppInstance& inst) {
    platform::writeJson(w, platform::ToAPIAppInstance(inst));
}

}  // namespace orvane::wiring
