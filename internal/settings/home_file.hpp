#pragma once
// Where a settings file is looked for when --config names none.

#include <optional>
#include <string>
#include <string_view>

namespace orvane::settings {

// The first of .orvane.<ext> (in the fixed order of extensions), then .orvane, in the home
// directory, that exists and is not a directory; the path as it is announced.
std::optional<std::string> findHomeSettingsFile(std::string_view home);

}  // namespace orvane::settings
