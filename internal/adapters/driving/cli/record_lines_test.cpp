#include "internal/adapters/driving/cli/record_lines.hpp"

#include <gtest/gtest.h>

#include "internal/support/capture_test_util.hpp"

namespace orvane::cli {
namespace {

// Lists that end before, on and well past the piece boundaries come out as one text would.
TEST(RecordLines, PiecesJoinToTheWholeList) {
    for (std::size_t count : {0u, 1u, 700u, 5000u}) {
        std::vector<domain::Flavor> flavors(count);
        std::string want = "Flavors:\n";
        for (std::size_t i = 0; i < count; ++i) {
            flavors[i].Name = std::string(i % 300, 'f') + "\xc3\xa9" + std::to_string(i);
            want += domain::recordText(flavors[i]) + "\n";
        }
        testing::StreamCapture out(1);
        writeRecordLines("Flavors:\n", flavors);
        EXPECT_EQ(out.finish(), want) << count;
    }
}

}  // namespace
}  // namespace orvane::cli
