// A settings file's text in one format (ORVANE_FUZZ_FORMAT names it): decoded or refused.

#include "internal/adapters/driving/cli/settings.hpp"
#include "tests/fuzz/harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvane::cli::Settings settings;
    (void)settings.readText(orvane::fuzz::text(data, size), orvane::cli::SettingsFormat::ORVANE_FUZZ_FORMAT);
    return 0;
}
