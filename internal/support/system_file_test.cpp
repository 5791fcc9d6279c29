/*
 * Checks the error wording and the open flags against paths found on a Unix system.
 */
#include "internal/support/system_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace orvane::support {
namespace {

TEST(SystemFile, ErrorText) {
    EXPECT_EQ(systemError("open", "/x", ENOENT).text(), "open /x: no such file or directory");
    EXPECT_EQ(systemError("read", "/x", EISDIR).text(), "read /x: is a directory");
}

TEST(SystemFile, OpenForReading) {
    EXPECT_EQ(openForReading("/nonexistent/orvane-test").error(), ENOENT);
    // The NUL must not cut the path to one that exists.
    EXPECT_EQ(openForReading(std::string("/dev/null\0x", 11)).error(), EINVAL);
    // O_NONBLOCK goes in as an extra flag so that the last check can find it on the descriptor.
    auto fd = openForReading("/dev/null", O_NONBLOCK);
    ASSERT_TRUE(fd);
    EXPECT_GE(fd->get(), 0);
    // Close-on-exec belongs to the descriptor (F_GETFD), O_NONBLOCK to the open file's status
    // (F_GETFL), hence two queries.
    EXPECT_NE(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0);
}

}  // namespace
}  // namespace orvane::support
