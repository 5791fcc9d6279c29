// A deployment file's text: decoded into its records or refused.

#include "internal/config/parser.hpp"
#include "tests/fuzz/harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)orvane::config::parseYAMLOnly(orvane::fuzz::text(data, size));
    return 0;
}
