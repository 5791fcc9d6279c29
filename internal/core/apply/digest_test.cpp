/*
 * Checks the SHA-256 code against known digests, then against itself with the input cut into
 * pieces of many sizes, and finally through calculateManifestHash on real files. The file tests
 * work in a temporary directory and compare with sha256Hex, so they rely on the known digests
 * holding. They also pin the error texts for a missing file and a directory.
 */
#include "internal/core/apply/digest.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace orvane::apply {
namespace {

TEST(Sha256, KnownVectors) {
    // The lengths exercise the padding: one million bytes fill exactly 15625 blocks of 64, so the
    // padding needs a block of its own.
    const struct {
        std::string input;
        const char* want;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
         "nopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000, 'x'), "44f8354494a5ba03ba1792a8d3e9c534c47a9181980fde7a3f44b06ef2ae7c7f"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) EXPECT_EQ(sha256Hex(c.input), c.want) << c.input.size() << " bytes";
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    std::string data;
    // Because 7 is odd, the first 256 steps produce each byte value once, including zero and those
    // above 127.
    for (int i = 0; i < 300; ++i) data += static_cast<char>(i * 7 + 3);
    const std::string whole = sha256Hex(data);
    // Both ends count: a cut of 0 starts with an empty update, and a cut of 300 feeds everything
    // at once.
    for (std::size_t cut = 0; cut <= data.size(); ++cut) {
        // These steps sit around the 64-byte block, so pieces end just before, on and just after
        // its edge.
        for (std::size_t step : {1u, 63u, 64u, 65u}) {
            Sha256 h;
            h.update(std::string_view(data).substr(0, cut));
            for (std::size_t i = cut; i < data.size(); i += step) h.update(std::string_view(data).substr(i, step));
            ASSERT_EQ(h.hexDigest(), whole) << "cut " << cut << " step " << step;
        }
    }
}

class ManifestHash : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        dir_ = std::filesystem::temp_directory_path() / ("orvane-hash-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& content) {
        auto p = dir_ / name;
        // The temporary stream closes at the end of this statement, so the content is written
        // before the path is returned.
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    std::filesystem::path dir_;
};

TEST_F(ManifestHash, FileContentEmptyPathAndFailures) {
    EXPECT_EQ(calculateManifestHash("").value(), "");
    const std::string big(200000, 'q');  // several reads
    EXPECT_EQ(calculateManifestHash(write("m.yaml", big)).value(), sha256Hex(big));
    EXPECT_EQ(calculateManifestHash(write("empty.yaml", "")).value(), sha256Hex(""));

    // The system's reason reads as in the parser's file errors.
    const std::string missing = (dir_ / "nope.yaml").string();
    auto r = calculateManifestHash(missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "failed to open manifest file: open " + missing + ": no such file or directory");

    auto d = calculateManifestHash(dir_.string());
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().text(), "failed to hash manifest file: read " + dir_.string() + ": is a directory");
}

// The pipe has no writer, so an ordinary blocking open for reading would wait forever. The
// expected result is the digest of empty content.
TEST_F(ManifestHash, NamedPipeDoesNotHang) {
    const std::string fifo = (dir_ / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(calculateManifestHash(fifo).value(), sha256Hex(""));
}

}  // namespace
}  // namespace orvane::apply
