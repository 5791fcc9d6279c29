#pragma once
// The platform endpoints used when nothing names another: the entry's app and instance
// commands talk to the console, apply and destroy to the hub.

namespace orvane::wiring {

inline constexpr const char* kDefaultConsoleURL = "https://console.orvane.cloud";
inline constexpr const char* kDefaultApplyURL = "https://hub.orvane.cloud";

}  // namespace orvane::wiring
