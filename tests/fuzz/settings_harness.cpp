// A settings file's text in one format (ORVANE_FUZZ_FORMAT names it): decoded or refused.

#include "internal/settings/settings.hpp"
#include "tests/fuzz/harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvane::settings::Settings settings;
    (void)settings.readText(orvane::fuzz::text(data, size), orvane::settings::SettingsFormat::ORVANE_FUZZ_FORMAT);
    return 0;
}
