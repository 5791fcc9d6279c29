// Edge coverage for AFL++ from GCC's -fsanitize-coverage=trace-pc: Debian's AFL++ GCC plugin
// refuses the packaged GCC, so each call site's address is hashed into AFL's map, as its
// own instrumentation does with block identifiers.

#include <cstdint>

extern "C" std::uint8_t* __afl_area_ptr;

namespace {
thread_local std::uintptr_t previous = 0;
}

extern "C" __attribute__((no_sanitize_coverage, no_sanitize("address", "undefined"))) void
__sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    const std::uintptr_t current = (pc ^ (pc >> 16)) & 0xffff;
    __afl_area_ptr[current ^ previous]++;
    previous = current >> 1;
}
