// The shared temporary folder: where it is made, what it writes and reads, and that it leaves
// nothing behind, also not what a test locked.

#include "Zov/TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using Zov::TestSupport::TempFolder;

namespace {

// TMPDIR set for one test, restored after it.
class TmpDirSetting {
  public:
    explicit TmpDirSetting(const fs::path& value) {
        // Copied before setenv, which may invalidate the pointer getenv gave.
        if (const char* old = std::getenv("TMPDIR")) m_old = old;
        ::setenv("TMPDIR", value.c_str(), 1);
    }
    ~TmpDirSetting() {
        if (m_old) ::setenv("TMPDIR", m_old->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }

  private:
    // Empty when TMPDIR was not set, which differs from set to an empty text: the destructor then
    // unsets it.
    std::optional<std::string> m_old;
};

TEST(TempFolder, IsAFreshFolderUnderTmpDirNamedByItsPrefix) {
    const TempFolder outer("zov-outer");
    // Declared after `outer` and so destroyed before it: TMPDIR is restored before the folder it
    // names is removed.
    const TmpDirSetting tmpdir(outer.Path());
    const TempFolder first("zov-case"), second("zov-case");
    EXPECT_NE(first.Path(), second.Path());
    for (const TempFolder* folder : {&first, &second}) {
        EXPECT_EQ(folder->Path().parent_path(), outer.Path());
        EXPECT_EQ(folder->Path().filename().string().rfind("zov-case-", 0), 0u) << folder->Path();
        EXPECT_TRUE(fs::is_directory(folder->Path()));
        EXPECT_TRUE(fs::is_empty(folder->Path()));
    }
}

TEST(TempFolder, GoesWithEverythingInItEvenWhatATestLocked) {
    fs::path made;
    {
        const TempFolder folder("zov-locked");
        made = folder.Path();
        folder.Write("open/deep/file.txt", "x");
        folder.Write("locked/inner/file.txt", "y");
        // The inner folder is locked first, since an ordinary user cannot reach it once `locked`
        // has lost its search permission.
        fs::permissions(folder / "locked" / "inner", fs::perms::none);
        fs::permissions(folder / "locked", fs::perms::owner_read);
    }
    EXPECT_FALSE(fs::exists(made));
}

TEST(TempFolder, WritesAndReadsWholeFilesWithTheirBytes) {
    const TempFolder folder;
    // The length is given because the text holds a zero byte, at which a plain literal would end;
    // the line-end bytes would show a translation in text mode.
    const std::string bytes("a\0b\r\nc", 6);
    const fs::path written = folder.Write("sub/data.bin", bytes);
    EXPECT_EQ(written, folder / "sub" / "data.bin");
    EXPECT_EQ(folder.Read("sub/data.bin"), bytes);
    EXPECT_EQ(Zov::TestSupport::ReadFile(written), bytes);
    // Shorter than what the file held, so bytes left over from the first write would show.
    folder.Write("sub/data.bin", "short");
    EXPECT_EQ(folder.Read("sub/data.bin"), "short");
    EXPECT_EQ(folder.Read("missing"), "");
    // data.bin is a file, so no folder can be made in its place and opening the file below it
    // fails.
    EXPECT_THROW(folder.Write("sub/data.bin/below", "x"), std::runtime_error);
}

TEST(TempFolder, ThatCannotBeMadeIsAnError) {
    const TempFolder outer("zov-outer");
    const TmpDirSetting tmpdir(outer.Path());
    // mkdtemp makes only the last folder of its path, so a missing parent is an error.
    EXPECT_THROW(TempFolder("no-such-folder/zov-case"), std::runtime_error);
}

TEST(TempFolder, ProcessScratchFolderIsOneFolderForTheProcess) {
    const fs::path& scratch = Zov::TestSupport::ProcessScratchFolder();
    EXPECT_TRUE(fs::is_directory(scratch));
    // Compares addresses, not paths: both calls must give the same object.
    EXPECT_EQ(&Zov::TestSupport::ProcessScratchFolder(), &scratch);
}

}  // namespace
