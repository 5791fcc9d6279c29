#pragma once
// Lists on standard output: a heading, then each record's text on a line of its own.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/domain/record_text.hpp"
#include "internal/support/output.hpp"

namespace orvane::cli {

// Written in pieces of about 64 KiB, each ending at a line's end, so that a long list is
// never held a second time as one text.
template <class T>
void writeRecordLines(std::string_view heading, const std::vector<T>& records) {
    constexpr std::size_t kPiece = 64 << 10;
    std::string text(heading);
    text.reserve(kPiece + (kPiece >> 2));
    for (const T& r : records) {
        domain::appendRecordText(text, r);
        text += '\n';
        if (text.size() >= kPiece) {
            support::writeStdout(text);
            text.clear();
        }
    }
    if (!text.empty()) support::writeStdout(text);
}

}  // namespace orvane::cli
