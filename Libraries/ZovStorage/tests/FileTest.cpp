/*
 * Runs the descriptor-based file against real files in a temporary folder, checking open modes,
 * error codes, descriptor ownership and the failure of a full device. Two tests put a CStorage on
 * top, to show that write failures reach its flag and that a stream written to disk reads back.
 * Most results are checked through the file object itself, and the write modes also through an
 * independent ifstream.
 */
#include "Zov/Storage/File.h"
#include "Zov/Storage/Storage.h"

#include "Zov/TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Zov::Storage;
namespace fs = std::filesystem;

namespace {
class FileTest : public ::testing::Test {
protected:
    std::u16string PathOf(const char* name) const { return temp_.U16(name); }
    std::string Contents(const char* name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A failed ASSERT leaves only this helper; the calling test goes on, with the failure
    // recorded.
    void Put(CFile& f, const std::string& text) {
        uint32_t written = 0;
        ASSERT_TRUE(f.Write(text.data(), uint32_t(text.size()), written));
        ASSERT_EQ(written, text.size());
    }

    // dir is initialized from temp_, so temp_ has to be declared first.
    const Zov::TestSupport::TempFolder temp_{"zov-file"};
    const fs::path& dir = temp_.Path();
};
}  // namespace

TEST_F(FileTest, WriteCreatesOrEmptiesAndAppendWritesBehindTheEnd) {
    const std::u16string path = PathOf("data.bin");
    {
        CFile f;
        ASSERT_EQ(f.Open(path, IFile::eModeWrite, IFile::eShareNone), 0);
        Put(f, "first");
        EXPECT_EQ(f.Close(), 0);
        EXPECT_EQ(f.GetHandle(), CFile::INVALID_HANDLE);
    }
    {
        CFile f;
        ASSERT_EQ(f.Open(path, IFile::eModeAppend, IFile::eShareRead), 0);
        Put(f, "+more");
    }  // closed by the destructor
    EXPECT_EQ(Contents("data.bin"), "first+more");
    {
        CFile f;
        ASSERT_EQ(f.Open(path, IFile::eModeWrite, IFile::eShareNone), 0);
        Put(f, "new");
    }
    EXPECT_EQ(Contents("data.bin"), "new");

    CFile f;
    ASSERT_EQ(f.Open(path, IFile::eModeRead, IFile::eShareRead), 0);
    uint64_t remaining = 0;
    ASSERT_TRUE(f.GetRemaining(remaining));
    EXPECT_EQ(remaining, 3u);
    char buffer[8] = {};
    uint32_t read = 0;
    EXPECT_TRUE(f.Read(buffer, 8, read));  // fewer bytes than asked is no failure
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(std::string(buffer, 3), "new");
    ASSERT_TRUE(f.GetRemaining(remaining));
    EXPECT_EQ(remaining, 0u);
}

TEST_F(FileTest, OpenReportsTheSystemError) {
    CFile f;
    EXPECT_EQ(f.Open(PathOf("missing.bin"), IFile::eModeRead, IFile::eShareRead), ENOENT);
    EXPECT_EQ(f.GetHandle(), CFile::INVALID_HANDLE);
    EXPECT_EQ(f.Open(PathOf("no/such/folder/x.bin"), IFile::eModeWrite, 0), ENOENT);
    EXPECT_EQ(f.Open(std::u16string(u"\xD800"), IFile::eModeRead, 0), EINVAL);  // not valid UTF-16
    // Starts at 9 to show that a refused write still sets the count to 0.
    uint32_t n = 9;
    EXPECT_FALSE(f.Write("x", 1, n));  // nothing open
    EXPECT_EQ(n, 0u);
}

// A file object adopts the descriptor it is given; the one it held before is left open.
TEST_F(FileTest, AdoptingADescriptorLeavesTheOneHeldBeforeOpen) {
    CFile f;
    ASSERT_EQ(f.Open(PathOf("a.bin"), IFile::eModeWrite, 0), 0);
    const CFile::Handle first = f.GetHandle();
    const int second = ::open((dir / "b.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(second, 0);
    EXPECT_EQ(f.Open(second, IFile::eModeWrite), 0);
    EXPECT_EQ(f.GetHandle(), second);
    // F_GETFD fails on a closed descriptor, so any other result proves that first is still open.
    EXPECT_NE(::fcntl(first, F_GETFD), -1);
    // f no longer knows this descriptor, so the test closes it; second is closed by the destructor
    // of f.
    EXPECT_EQ(::close(first), 0);
}

TEST_F(FileTest, AFullDeviceIsReportedAsAFailedWrite) {
    CFile f;
    // On Linux this device refuses writes with ENOSPC, so the loop in Write stops before counting
    // a byte.
    ASSERT_EQ(f.Open(u"/dev/full", IFile::eModeWrite, 0), 0);
    uint32_t written = 0;
    EXPECT_FALSE(f.Write("abcd", 4, written));
    EXPECT_EQ(written, 0u);

    CStorage storage(&f, nullptr);
    storage.Write(std::u16string(u"lost"));
    // The storage does not throw on a failed write, so the flag is how a caller learns of the
    // loss.
    EXPECT_TRUE(storage.HasWriteFailed());
}

TEST_F(FileTest, ObjectStreamOverAFileReadsBack) {
    const std::u16string path = PathOf("stream.bin");
    {
        CFile f;
        ASSERT_EQ(f.Open(path, IFile::eModeWrite, 0), 0);
        // Declared after f and so destroyed before it, while the file is still open.
        CStorage s(&f, nullptr);
        s.Write(int32_t(12));
        s.Write(std::u16string(u"twelve"));
        EXPECT_FALSE(s.HasWriteFailed());
    }
    CFile f;
    ASSERT_EQ(f.Open(path, IFile::eModeRead, IFile::eShareRead), 0);
    CStorage s(&f, nullptr);
    int32_t n = 0;
    std::u16string text;
    s.Read(n);
    s.Read(text);
    EXPECT_EQ(n, 12);
    EXPECT_EQ(text, u"twelve");
    // The two values used up all 20 bytes, 4 for the number and 4 + 12 for the string, so this
    // read meets the end.
    EXPECT_THROW(s.Read(n), CArchiveException);
}
