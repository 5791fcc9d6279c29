#pragma once
// The entry point of every fuzz harness: one input, any bytes. Driven by AFL++'s driver in a
// fuzzing build, and by the replay runner in the tests.

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace orvane::fuzz {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace orvane::fuzz
