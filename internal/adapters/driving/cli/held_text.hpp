#pragma once
// Text that may be shown only once the answer it was made from is known good: held in
// memory up to a bound, and past it in an unlinked temporary file, so that a list of any
// length prints in bounded memory and a failed answer prints none of it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "internal/support/error.hpp"

namespace orvane::cli {

class HeldText {
public:
    // What is held in memory at most; the default leaves a list of a million apps room
    // under 128 MiB with the reading's own blocks.
    static constexpr std::size_t kMemoryBound = std::size_t{48} << 20;

    explicit HeldText(std::size_t memoryBound = kMemoryBound);
    ~HeldText();
    HeldText(const HeldText&) = delete;
    HeldText& operator=(const HeldText&) = delete;

    // A piece of whole lines, after the pieces before it.
    void add(std::string piece);
    // Writes everything held to standard output, in order.
    support::Status writeOut();

private:
    void spill(const std::string& piece);

    std::size_t bound_;
    std::size_t held_ = 0;
    std::vector<std::string> pieces_;
    int fd_ = -1;
    std::optional<support::Error> error_;
};

}  // namespace orvane::cli
