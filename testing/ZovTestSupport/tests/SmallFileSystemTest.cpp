// The small file system of full-disk tests: filled, a write needing a block fails as on a full
// disk; freed, it succeeds; and the mount goes with the object.

#include "Zov/TestSupport/SmallFileSystem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace fs = std::filesystem;
using Zov::TestSupport::SmallFileSystem;

namespace {

// errno of a write of `bytes` bytes into a new file `path`; 0 when all of them were written.
int WriteNew(const fs::path& path, size_t bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    const std::string data(bytes, 'x');
    const ssize_t n = ::write(fd, data.data(), data.size());
    const int error = n < 0 ? errno : 0;
    ::close(fd);
    return n == ssize_t(bytes) ? 0 : error ? error : -1;
}

TEST(SmallFileSystem, FilledItRefusesWritesAsAFullDiskDoes) {
    fs::path mounted;
    {
        SmallFileSystem small(32 * 1024);
        if (!small.Available()) GTEST_SKIP() << small.Reason();
        mounted = small.Path();
        EXPECT_EQ(WriteNew(small / "before", 100), 0);
        ASSERT_TRUE(small.Fill());
        EXPECT_EQ(WriteNew(small / "full", 100), ENOSPC);
        small.Free();
        EXPECT_EQ(WriteNew(small / "after", 8192), 0);
    }
    EXPECT_FALSE(fs::exists(mounted));
}

}  // namespace
