#pragma once
// SHA-256, fed in pieces so that a file can be hashed without holding it in memory.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/support/error.hpp"

namespace orvane::apply {

class Sha256 {
public:
    Sha256();
    void update(std::string_view data);
    // 64 lower-case hexadecimal digits. Ends the digest: call update no more afterwards.
    std::string hexDigest();

private:
    void compress(const unsigned char* block);

    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;  // bytes fed so far
};

std::string sha256Hex(std::string_view data);

// The SHA-256 of a file's content, read in pieces; the empty text for an empty path.
support::Result<std::string> calculateManifestHash(const std::string& path);

}  // namespace orvane::apply
