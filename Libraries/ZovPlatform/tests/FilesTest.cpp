/*
 * Exercises the file wrapper on real files: what each open mode does to existing and missing
 * files, how positions move, how errors and partial writes are reported, and how whole files are
 * replaced and read. Calls return an error code that is false on success, so ASSERT_FALSE means
 * the call worked. Many steps build on the file content left by the step before, so their order
 * matters. The helpers view text as bytes and read a small file back.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "TestSupport.h"
#include "Zov/Platform/Files.h"

using namespace Zov::Platform;
using Zov::Platform::Testing::ReadText;
using Zov::Platform::Testing::TempDir;
using Zov::Platform::Testing::WriteText;

namespace {

// Makes a view, not a copy: the text must outlive the span.
std::span<const uint8_t> TextBytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Reads from the current position with a single call, so callers seek first and keep the content
// within 4096 bytes.
std::string ReadAll(File& file) {
    std::string out(4096, '\0');
    size_t got = 0;
    EXPECT_FALSE(file.Read(std::span(reinterpret_cast<uint8_t*>(out.data()), out.size()), got));
    out.resize(got);
    return out;
}

}  // namespace

TEST(FileModes, EachModeCreatesKeepsOrEmptiesAsWindowsCodeExpects) {
    TempDir dir;
    const auto path = dir / "data.bin";
    File file;

    EXPECT_EQ(file.Open(path, File::Mode::Read), std::errc::no_such_file_or_directory);
    EXPECT_EQ(file.Open(path, File::Mode::ReadWrite), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(file.IsOpen());

    ASSERT_FALSE(file.Open(path, File::Mode::Write));
    ASSERT_FALSE(file.Write("hello world"));
    // Starts at 1 so that the 0 checked below must have been set by the read.
    size_t got = 1;
    EXPECT_FALSE(file.Read(std::span<uint8_t>(), got));  // a zero-length read is fine
    EXPECT_EQ(got, 0u);
    ASSERT_FALSE(file.Close());

    // Read-write keeps the content and writes in place.
    ASSERT_FALSE(file.Open(path, File::Mode::ReadWrite));
    // "hello " is 6 bytes long, so the write lands exactly on "world" and leaves the size at 11.
    ASSERT_FALSE(file.Seek(6, File::Origin::Begin));
    ASSERT_FALSE(file.Write("WORLD"));
    ASSERT_FALSE(file.Seek(0, File::Origin::Begin));
    EXPECT_EQ(ReadAll(file), "hello WORLD");
    file.Close();

    // Append writes at the end whatever the position.
    ASSERT_FALSE(file.Open(path, File::Mode::Append));
    // If the position counted, the "!" would replace the 'h' instead of making the text 12 bytes
    // long.
    ASSERT_FALSE(file.Seek(0, File::Origin::Begin));
    ASSERT_FALSE(file.Write("!"));
    file.Close();
    EXPECT_EQ(ReadText(path), "hello WORLD!");

    // Read-write-create keeps existing content, creates a missing file.
    ASSERT_FALSE(file.Open(path, File::Mode::ReadWriteCreate));
    uint64_t size = 0;
    ASSERT_FALSE(file.Size(size));
    EXPECT_EQ(size, 12u);
    // The object still has the first file open; opening again must switch it to the new one, whose
    // size is 0 rather than 12.
    ASSERT_FALSE(file.Open(dir / "new.bin", File::Mode::ReadWriteCreate));
    ASSERT_FALSE(file.Size(size));
    EXPECT_EQ(size, 0u);

    // Write empties an existing file.
    ASSERT_FALSE(file.Open(path, File::Mode::Write));
    file.Close();
    EXPECT_EQ(ReadText(path), "");
}

TEST(FileModes, ReadOnlyFileRefusesWritesAndFoldersAreNoFiles) {
    TempDir dir;
    const auto path = dir / "ro.txt";
    WriteText(path, "abc");
    File file;
    ASSERT_FALSE(file.Open(path, File::Mode::Read));
    // Starts at 99 so that a refused write has to set the count to 0 itself.
    size_t written = 99;
    EXPECT_TRUE(file.Write(TextBytes("x"), &written));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(file.Open(dir.Path(), File::Mode::Read), std::errc::is_a_directory);
    EXPECT_TRUE(File().Write("x"));  // a closed file reports, never crashes
}

TEST(FileModes, Utf16PathsOpenWithTheFlagsGivenOrAreRefused) {
    TempDir dir;
    // Joining with an empty name leaves a separator at the end, so the cases can append file names
    // directly.
    const std::u16string folder = (dir / "").u16string();
    struct Case {
        const char* what;
        std::u16string path;
        int flags;
        int error;
    };
    // The order matters: the second case opens the file that the first one creates.
    const Case cases[] = {
        {"created", folder + u"\u00E4\U0001F600.bin", O_WRONLY | O_CREAT, 0},
        {"opened again by the same name", folder + u"\u00E4\U0001F600.bin", O_RDONLY, 0},
        {"missing", folder + u"none.bin", O_RDONLY, ENOENT},
        {"empty", u"", O_RDONLY, EINVAL},
        {"unpaired surrogate", folder + std::u16string{u'x', 0xD800}, O_WRONLY | O_CREAT, EINVAL},
        {"NUL inside", folder + std::u16string{u'a', 0, u'b'}, O_WRONLY | O_CREAT, EINVAL},
    };
    for (const Case& c : cases) {
        int fd = -1;
        EXPECT_EQ(OpenUtf16Path(c.path, c.flags, fd), c.error) << c.what;
        if (c.error != 0) continue;
        ASSERT_GE(fd, 0) << c.what;
        // None of the cases passes O_CLOEXEC, so the flag must come from OpenUtf16Path itself; it
        // keeps the descriptor from leaking into programs started by exec.
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << c.what;
        // F_GETFL can report more flags than were given, so only the access mode is compared.
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, c.flags & O_ACCMODE) << c.what;
        ::close(fd);
    }
    // The expected name is spelled in UTF-8 bytes: C3 A4 for U+00E4, and F0 9F 98 80 for U+1F600,
    // whose two surrogates must become one four-byte sequence.
    EXPECT_TRUE(std::filesystem::exists(dir / "\xC3\xA4\xF0\x9F\x98\x80.bin"));
}

TEST(FileIo, SeekPositionSizeTruncateAndMove) {
    TempDir dir;
    File file;
    ASSERT_FALSE(file.Open(dir / "f", File::Mode::ReadWriteCreate));
    ASSERT_FALSE(file.Write("0123456789"));
    uint64_t pos = 0;
    // Three back from the end of 10 bytes is 7; the relative seek by 1 then gives 8.
    ASSERT_FALSE(file.Seek(-3, File::Origin::End, &pos));
    EXPECT_EQ(pos, 7u);
    ASSERT_FALSE(file.Seek(1, File::Origin::Current));
    ASSERT_FALSE(file.Position(pos));
    EXPECT_EQ(pos, 8u);
    EXPECT_TRUE(file.Seek(-100, File::Origin::Begin));
    ASSERT_FALSE(file.Truncate(4));
    // Position 8 now lies beyond the 4 bytes left, so a read without this seek would return
    // nothing. The moved-to object takes over the position as well as the open file.
    ASSERT_FALSE(file.Seek(0, File::Origin::Begin));
    File moved(std::move(file));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadAll(moved), "0123");
    ASSERT_FALSE(moved.Sync());
}

TEST(FileIo, ShortWriteOnFullFileIsReportedWithTheCountWritten) {
    // The file-size limit makes the kernel accept only part of a write, then refuse the rest
    // (EFBIG): the caller must learn both, in a child so the limit stays there.
    TempDir dir;
    const auto path = dir / "limited";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ ends the process; with it ignored, the write fails with EFBIG
        // instead.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        File file;
        // _exit leaves at once, without running the destructors and exit handlers the child copied
        // from the parent, which still uses the folder. Code 2 means the open failed, 1 a wrong
        // write result, 0 success.
        if (file.Open(path, File::Mode::Write)) _exit(2);
        // Of the 250 bytes the limit lets 100 through, and the attempt to write the other 150 is
        // refused.
        const std::string data(250, 'x');
        size_t written = 0;
        const std::error_code ec = file.Write(data, &written);
        _exit(ec == std::errc::file_too_large && written == 100 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadText(path).size(), 100u);
}

TEST(FileAtomicWrite, ReplacesContentAndLeavesNoTemporaryBehind) {
    TempDir dir;
    const auto path = dir / "settings";
    WriteText(path, "old");
    ASSERT_FALSE(WriteFileAtomically(path, std::string_view("new content")));
    EXPECT_EQ(ReadText(path), "new content");
    // A leftover temporary file would make this count 2.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
    EXPECT_EQ(entries, 1u);

    // A folder the process cannot write: the failure is reported, the old content stays.
    if (geteuid() != 0) {
        // Without write permission on the folder, no entry can be created or renamed in it, even
        // though the file itself stays writable. Root passes such permission checks, hence the
        // condition.
        std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
        EXPECT_EQ(WriteFileAtomically(path, std::string_view("lost")), std::errc::permission_denied);
        // Permission has to come back before the test ends, since files cannot be deleted from a
        // folder that is not writable.
        std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        EXPECT_EQ(ReadText(path), "new content");
    }
    EXPECT_EQ(WriteFileAtomically(dir / "missing" / "x", std::string_view("x")),
              std::errc::no_such_file_or_directory);
}

TEST(FileWholeRead, ReadsLargeFilesCompletelyAndReportsMissingOnes) {
    TempDir dir;
    // 204807 bytes is no multiple of a usual buffer size, so the last piece read is a partial one.
    std::string big(200 * 1024 + 7, '\0');
    // As 31 is odd, the pattern runs through all 256 byte values, zero included, before it
    // repeats; lost or swapped pieces of other lengths and text-style handling would show up.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 31);
    ASSERT_FALSE(WriteFileAtomically(dir / "big", big));
    std::string back;
    ASSERT_FALSE(ReadWholeFile(dir / "big", back));
    EXPECT_EQ(back, big);
    EXPECT_EQ(ReadWholeFile(dir / "none", back), std::errc::no_such_file_or_directory);
}
