/*
 * Reads an environment variable into a string of its own, which later changes to the environment
 * leave alone.
 */
#include "internal/support/env.hpp"

#include <cstdlib>

namespace orvane::support {

std::string getEnvOrDefault(const std::string& key, std::string_view defaultValue) {
    const char* v = std::getenv(key.c_str());
    if (v == nullptr || *v == '\0') return std::string(defaultValue);
    return v;
}

}  // namespace orvane::support
