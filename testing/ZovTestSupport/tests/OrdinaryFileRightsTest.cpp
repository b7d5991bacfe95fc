// An ordinary user's file rights: a folder without write permission refuses a new file while the
// rights are in force, for the superuser too, and the caller's own rights come back after them.

#include "Zov/TestSupport/OrdinaryFileRights.h"
#include "Zov/TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;
using Zov::TestSupport::OrdinaryFileRights;
using Zov::TestSupport::TempFolder;

namespace {

// errno of making the file `path`; 0 when it was made.
int Make(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

TEST(OrdinaryFileRights, ALockedFolderLocksOutWhoeverRuns) {
    const TempFolder folder("zov-rights");
    fs::create_directory(folder / "locked");
    fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const bool superuser = Make(folder / "locked" / "before") == 0;
    {
        const OrdinaryFileRights rights;
        EXPECT_EQ(Make(folder / "locked" / "during"), EACCES);
        EXPECT_EQ(Make(folder / "open"), 0);
    }
    EXPECT_EQ(Make(folder / "locked" / "after") == 0, superuser);
}

}  // namespace
