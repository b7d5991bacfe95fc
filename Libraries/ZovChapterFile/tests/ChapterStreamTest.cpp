// The chapter file under an object stream, and over real files.
#include "Zov/ChapterFile/ChapterFile.h"
#include "Zov/ChapterFile/FileStream.h"
#include "Zov/ChapterFile/Testing/MemoryStream.h"
#include "Zov/Storage/Storage.h"

#include "Zov/TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using namespace Zov::ChapterFile;
using Zov::ChapterFile::Testing::CMemoryStream;
using Zov::Storage::CArchiveException;
using Zov::Storage::CStorage;
using Zov::Storage::IFile;
namespace fs = std::filesystem;

namespace {
class TempDir : public ::testing::Test {
protected:
    // Converted to UTF-16 because the chapter file's Open by path is given a std::u16string.
    std::u16string PathOf(const char* name) const { return temp_.U16(name); }
    const Zov::TestSupport::TempFolder temp_{"zov-chapter"};
    // Must stay declared after temp_: members initialise in declaration order, and this reference
    // is taken from temp_.
    const fs::path& dir = temp_.Path();
};

// Returns void because the ASSERT_ macros need it; a failed one leaves only this helper, and the
// calling test runs on.
void WriteTwoChapters(CChapterFile& f) {
    // One storage serves both chapters: selecting another chapter on f redirects its next reads or
    // writes, so no second storage is needed.
    CStorage storage(&f, nullptr);
    ASSERT_TRUE(f.AddChapter(0, u"##MAIN##"));
    ASSERT_TRUE(f.SelectChapter(u"##MAIN##"));
    storage.Write(int32_t(42));
    storage.Write(std::u16string(u"main"));
    ASSERT_TRUE(f.AddChapter(3, u"##STRINGS##"));
    ASSERT_TRUE(f.SelectChapter(u"##STRINGS##"));
    storage.Write(CStorage::StringArray{u"a", u"bc"});
    // The three writes above are not checked one by one, so the storage is asked once at the end.
    EXPECT_FALSE(storage.HasWriteFailed());
}

// Reads the chapters in the reverse of the order they were written, so selection by name has to
// find each one without relying on file position.
void ReadTwoChapters(CChapterFile& f) {
    CStorage storage(&f, nullptr);
    ASSERT_TRUE(f.SelectChapter(u"##STRINGS##"));
    CStorage::StringArray strings;
    storage.Read(strings);
    EXPECT_EQ(strings, (CStorage::StringArray{u"a", u"bc"}));
    ASSERT_TRUE(f.SelectChapter(u"##MAIN##"));
    int32_t n = 0;
    std::u16string text;
    storage.Read(n);
    storage.Read(text);
    EXPECT_EQ(n, 42);
    EXPECT_EQ(text, u"main");
    // The chapter ends here: the next chapter's bytes are out of reach.
    EXPECT_THROW(storage.Read(n), CArchiveException);
}
}  // namespace

TEST(ChapterStream, ObjectStreamsLiveInChapters) {
    // Shared with both memory streams, so the written bytes outlive the first chapter file and can
    // be opened again.
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    {
        CChapterFile f;
        ASSERT_EQ(f.Open(new CMemoryStream(bytes), IFile::eModeWrite), 0);
        WriteTwoChapters(f);
        EXPECT_EQ(f.Close(), 0);
    }
    CChapterFile f;
    ASSERT_EQ(f.Open(new CMemoryStream(bytes), IFile::eModeRead), 0);
    ReadTwoChapters(f);
}

TEST(ChapterStream, CountsAreCheckedAgainstTheChapterNotTheFile) {
    // A string count that fits the file but not the chapter is refused before allocation.
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    {
        CChapterFile f;
        ASSERT_EQ(f.Open(new CMemoryStream(bytes), IFile::eModeWrite), 0);
        CStorage storage(&f, nullptr);
        f.AddChapter(1, u"small");
        // Selects by zero-based position, not by the first argument of AddChapter: position 0 is
        // the chapter added with 1.
        f.SelectChapter(0u);
        // A bare integer stands where reading a string expects its count, and nothing follows it
        // in this chapter.
        storage.Write(int32_t(100));  // claims 100 units
        f.AddChapter(2, u"big");
        f.SelectChapter(1u);
        // These 500 units exceed the 100 claimed above, so a check against the whole file would
        // let the false count through.
        storage.Write(std::u16string(500, u'x'));
        ASSERT_EQ(f.Close(), 0);
    }
    CChapterFile f;
    ASSERT_EQ(f.Open(new CMemoryStream(bytes), IFile::eModeRead), 0);
    ASSERT_TRUE(f.SelectChapter(u"small"));
    CStorage storage(&f, nullptr);
    // Starts non-empty so the last check can show that a refused read leaves the destination
    // untouched.
    std::u16string text = u"kept";
    EXPECT_THROW(storage.Read(text), CArchiveException);
    EXPECT_EQ(text, u"kept");
}

TEST_F(TempDir, OpensByPathForWriteReadAndAppend) {
    const std::u16string path = PathOf("container.bin");
    {
        CChapterFile f;
        ASSERT_EQ(f.Open(path, IFile::eModeWrite, IFile::eShareNone), 0);
        WriteTwoChapters(f);
        EXPECT_EQ(f.Close(), 0);
    }
    {
        CChapterFile f;
        ASSERT_EQ(f.Open(path, IFile::eModeRead, IFile::eShareRead), 0);
        ReadTwoChapters(f);
    }
    {
        CChapterFile f;
        // Append keeps the existing chapters: the two written first plus this one give the count
        // of 3 checked below, and both old ones are read again.
        ASSERT_EQ(f.Open(path, IFile::eModeAppend, IFile::eShareNone), 0);
        ASSERT_TRUE(f.AddChapter(1, u"later"));
        ASSERT_TRUE(f.SelectChapter(u"later"));
        CStorage storage(&f, nullptr);
        storage.Write(uint64_t(7));
        EXPECT_EQ(f.Close(), 0);
    }
    CChapterFile f;
    ASSERT_EQ(f.Open(path, IFile::eModeRead, IFile::eShareRead), 0);
    EXPECT_EQ(f.GetChapterCount(), 3);
    ReadTwoChapters(f);
    ASSERT_TRUE(f.SelectChapter(u"later"));
    CStorage storage(&f, nullptr);
    uint64_t v = 0;
    storage.Read(v);
    EXPECT_EQ(v, 7u);

    CChapterFile missing;
    // Reading does not create a file; the system's error number comes back unchanged as the
    // result.
    EXPECT_EQ(missing.Open(PathOf("missing.bin"), IFile::eModeRead, IFile::eShareRead), ENOENT);
}

TEST_F(TempDir, AFullDeviceFailsTheOpen) {
    CChapterFile f;
    // On Linux this device opens normally but fails every write with ENOSPC, so the error arises
    // from writing during Open and is reported as a chapter file code, not an errno.
    EXPECT_EQ(f.Open(u"/dev/full", IFile::eModeWrite, IFile::eShareNone), CHAPTER_E_MAGIC);
}

TEST(FileStream, SeeksReadsWritesAndMapsSystemErrors) {
    // A writable array, since mkstemp replaces the X characters in place.
    char name[] = "/tmp/zov-stream-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::unlink(name);
    CFileStream stream(fd);
    uint32_t n = 0;
    EXPECT_EQ(stream.Write("hello", 5, &n), STREAM_OK);
    EXPECT_EQ(n, 5u);
    // Preset to 99 so the 3 expected below (5 bytes written, minus 2) must have been stored by
    // Seek.
    uint64_t position = 99;
    EXPECT_EQ(stream.Seek(-2, IStream::eSeekEnd, &position), STREAM_OK);
    EXPECT_EQ(position, 3u);
    char buffer[8] = {};
    // Asks for 8 bytes with 2 left: a short read succeeds, and n tells how many bytes arrived.
    EXPECT_EQ(stream.Read(buffer, 8, &n), STREAM_OK);
    EXPECT_EQ(std::string(buffer, n), "lo");
    // 3 is not a valid seek origin, and the null position pointer is allowed.
    EXPECT_EQ(stream.Seek(0, 3, nullptr), STREAM_E_INVALIDFUNCTION);
    EXPECT_EQ(stream.Seek(-100, IStream::eSeekStart, nullptr), StatusFromSystemError(EINVAL));
    // ENOSPC is 28 on Linux, 0x1C, carried in the low bits of 0x80070000.
    EXPECT_EQ(StatusFromSystemError(ENOSPC), int32_t(0x8007001C));
}
