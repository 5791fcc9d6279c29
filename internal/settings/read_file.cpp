/*
 * Opens a file, reads it within the given bound and turns either kind of failure into a readable
 * error.
 */
#include "internal/settings/read_file.hpp"

#include <cstring>

#include "internal/config/file_reader.hpp"
#include "internal/support/system_file.hpp"

namespace orvane::settings {

support::Result<std::string> readFileText(const std::string& path, std::size_t maxBytes) {
    auto fd = support::openForReading(path);
    if (!fd) return support::fail(std::strerror(fd.error()));
    auto text = config::readWithin(fd->get(), maxBytes);
    if (text) return std::move(*text);
    // An error of 0 is no system error but marks the bound as exceeded; the shift turns bytes into
    // MiB, so 4194304 prints as 4.
    if (text.error() == 0) return support::fail("file is larger than " + std::to_string(maxBytes >> 20) + " MiB");
    return support::fail(std::strerror(text.error()));
}

}  // namespace orvane::settings
