#include "internal/adapters/driving/cli/record_lines.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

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

// Batches of lines are held until print, in memory or past the bound in a temporary file
// that no directory shows, and come out in commit order; lines longer than the copy's
// chunk come out whole.
TEST(RecordLines, HeldUntilPrintedWhereverTheyAreKept) {
    char dir[] = "/tmp/record-lines-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    ::setenv("TMPDIR", dir, 1);
    for (std::size_t bound : {std::size_t{0}, std::size_t{100}, HeldText::kMemoryBound}) {
        RecordLines<domain::Flavor> lines("Flavors:\n", bound);
        std::string want = "Flavors:\n";
        for (std::size_t b = 0; b < 4; ++b) {
            auto batch = lines.Open(64);
            for (std::size_t i = 0; i < 50; ++i) {
                domain::Flavor f{std::string(b == 2 && i == 0 ? (3 << 20) : i, 'f') + "\xc3\xa9"};
                want += domain::recordText(f) + "\n";
                batch->Add(f);
            }
            lines.Commit(std::move(batch));
        }
        lines.Open(64)->Add(*std::make_unique<domain::Flavor>(domain::Flavor{"never committed"}));
        testing::StreamCapture out(1);
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << bound;
        ASSERT_TRUE(lines.print());
        EXPECT_EQ(out.finish(), want) << bound;
    }
    ::unsetenv("TMPDIR");
    EXPECT_EQ(::rmdir(dir), 0) << "the temporary files are gone";
}

}  // namespace
}  // namespace orvane::cli
