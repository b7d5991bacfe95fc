/*
 * Writes chapter files once through the buffering template and once directly, compares the bytes,
 * and reads directly written files back through the buffer. In-memory streams stand in for the
 * disk: some log the size of each transfer to show how requests are batched, others have a
 * capacity or a read allowance so that a flush or a fill is refused at a chosen point. Writing
 * goes in the order open, add a chapter, select it, write, close. The read fixture builds its file
 * without the buffer, so a mistake in buffered writing cannot hide one in buffered reading.
 */
#include "ZovKVTOdxReader/ZovBufferedFileTempl.h"

#include "Zov/ChapterFile/ChapterFile.h"
#include "Zov/ChapterFile/Testing/MemoryStream.h"
#include "Zov/Storage/Storage.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

namespace {

using Zov::ChapterFile::CChapterFile;
using Zov::ChapterFile::Testing::CMemoryStream;
using Zov::Storage::BUFFER_SIZE;
using Zov::Storage::IFile;
using Buffered = Zov::Storage::CBufferedFileTempl<CChapterFile>;
using SharedBytes = std::shared_ptr<std::vector<uint8_t>>;

// Counts the transfers that reach the stream.
class CCountingStream : public CMemoryStream {
public:
    // The logs are held by reference, so the caller's vectors must outlive the stream.
    CCountingStream(SharedBytes bytes, std::vector<uint32_t>& writes, std::vector<uint32_t>& reads)
        : CMemoryStream(std::move(bytes)), m_writes(writes), m_reads(reads) {}
    // The size is logged before the transfer runs, so the log shows what was asked for, even if
    // the stream then takes less.
    int32_t Write(const void* source, uint32_t count, uint32_t* written) override {
        m_writes.push_back(count);
        return CMemoryStream::Write(source, count, written);
    }
    int32_t Read(void* target, uint32_t count, uint32_t* read) override {
        m_reads.push_back(count);
        return CMemoryStream::Read(target, count, read);
    }

private:
    std::vector<uint32_t>& m_writes;
    std::vector<uint32_t>& m_reads;
};

// Neighbouring bytes differ by 7 modulo 256, so lost, repeated or shifted bytes show up in a
// comparison. Seed 9 gives 9, 16, 23 and so on, and the sequence repeats after 256 bytes.
std::vector<uint8_t> ChapterPattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
    return v;
}

// Two chapters written once through the buffer and once directly must give the same file.
template <class File>
SharedBytes WriteTwoChapters(const std::vector<std::vector<uint8_t>>& first, const std::vector<uint8_t>& second,
                       std::vector<uint32_t>* writes = nullptr) {
    // Shared with the stream, so the content is still there after the file has been closed and
    // destroyed.
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    // Declared before the file and so destroyed after it: the stream refers to these logs for as
    // long as the file may use it.
    std::vector<uint32_t> ignoredWrites, reads;
    File file;
    EXPECT_EQ(file.Open(new CCountingStream(bytes, writes ? *writes : ignoredWrites, reads), IFile::eModeWrite), 0);
    EXPECT_TRUE(file.AddChapter(0, u"one"));
    EXPECT_TRUE(file.SelectChapter(u"one"));
    for (const auto& piece : first) {
        uint32_t written = 0;
        EXPECT_TRUE(file.Write(piece.data(), uint32_t(piece.size()), written));
        EXPECT_EQ(written, piece.size());
    }
    // Bytes of chapter one that are still buffered must reach the stream before chapter two's, or
    // they would end up in the wrong chapter.
    EXPECT_TRUE(file.AddChapter(3, u"two"));
    EXPECT_TRUE(file.SelectChapter(u"two"));
    uint32_t written = 0;
    EXPECT_TRUE(file.Write(second.data(), uint32_t(second.size()), written));
    // Close must come before the bytes are compared, because until then the buffered variant may
    // still hold the second chapter in memory.
    EXPECT_EQ(file.Close(), 0);
    return bytes;
}

TEST(BufferedChapterFile, WritesTheSameFileInLargeBlocks) {
    // 2000 pieces of 5 bytes make the 10000 bytes that are expected below as one single write.
    std::vector<std::vector<uint8_t>> small(2000, std::vector<uint8_t>{1, 2, 3, 4, 5});
    const auto second = ChapterPattern(100, 9);
    std::vector<uint32_t> writes;
    const SharedBytes buffered = WriteTwoChapters<Buffered>(small, second, &writes);
    const SharedBytes direct = WriteTwoChapters<CChapterFile>(small, second);
    // Compares the whole file, so the index must match as well as the chapter data.
    EXPECT_EQ(*buffered, *direct);
    // Magic, one block per chapter (10000 bytes fit the buffer), then the index writes.
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes[0], 8u);
    EXPECT_EQ(writes[1], 10000u);
    EXPECT_EQ(writes[2], 100u);
}

TEST(BufferedChapterFile, BufferSizedWriteIsBufferedAndLargerOnePassesInPieces) {
    // Two bytes are buffered before each large write; the writes that reach the stream follow.
    struct Case {
        uint32_t size;
        std::vector<uint32_t> streamWrites;  // magic, chapter one, chapter two
    };
    // Chapter one holds size + 2 bytes. For BUFFER_SIZE + 1 that is BUFFER_SIZE + 3, so one full
    // block and 3 bytes; for 3 * BUFFER_SIZE + 5 it is three full blocks and 7 bytes. The last 1
    // is the single byte of chapter two.
    const Case cases[] = {
        // Does not fit behind the 2 bytes: they are flushed, the write stays in the buffer.
        {BUFFER_SIZE, {8, 2, BUFFER_SIZE, 1}},
        // Block path: the buffer is topped up and flushed piece by piece.
        {BUFFER_SIZE + 1, {8, BUFFER_SIZE, 3, 1}},
        {3 * BUFFER_SIZE + 5, {8, BUFFER_SIZE, BUFFER_SIZE, BUFFER_SIZE, 7, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const auto data = ChapterPattern(c.size, 3);
        std::vector<uint32_t> writes;
        const SharedBytes buffered = WriteTwoChapters<Buffered>({{1, 2}, data}, {7}, &writes);
        const SharedBytes direct = WriteTwoChapters<CChapterFile>({{1, 2}, data}, {7});
        EXPECT_EQ(*buffered, *direct);
        // Guards the iterator range below, which would run past the end of a shorter log. Only the
        // leading writes are compared, since the index writes follow them.
        ASSERT_GE(writes.size(), c.streamWrites.size());
        EXPECT_EQ(std::vector<uint32_t>(writes.begin(), writes.begin() + long(c.streamWrites.size())), c.streamWrites);
    }
}

TEST(BufferedChapterFile, RefusedFlushIsReportedToTheEnd) {
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    auto* stream = new CMemoryStream(bytes);
    // The limit is set before Open, while the stream still belongs to the test alone.
    stream->SetCapacity(8 + 100);  // the magic and 100 bytes fit
    Buffered file;
    ASSERT_EQ(file.Open(stream, IFile::eModeWrite), 0);
    ASSERT_TRUE(file.AddChapter(0, u"c"));
    ASSERT_TRUE(file.SelectChapter(u"c"));
    // Exactly one buffer full: the first write needs no transfer, while 10 more bytes need room
    // and force a flush of BUFFER_SIZE bytes into the 100 that are free.
    const auto data = ChapterPattern(BUFFER_SIZE, 1);
    uint32_t written = 0;
    EXPECT_TRUE(file.Write(data.data(), uint32_t(data.size()), written));  // still in the buffer
    EXPECT_FALSE(file.Write(data.data(), 10, written));  // the flush before it was refused
    // The refusal has to outlast the call that met it, so that a caller who ignores the result of
    // Write still learns of it from Close.
    EXPECT_TRUE(file.HasTransferFailed());
    EXPECT_NE(file.Close(), 0);
}

TEST(BufferedChapterFile, FinalFlushFailureMakesCloseFail) {
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    auto* stream = new CMemoryStream(bytes);
    // The chapter has 50 bytes and only 10 fit behind the magic. As they all stay in the buffer,
    // Close is the first call that can meet the limit.
    stream->SetCapacity(8 + 10);
    Buffered file;
    ASSERT_EQ(file.Open(stream, IFile::eModeWrite), 0);
    ASSERT_TRUE(file.AddChapter(0, u"c"));
    ASSERT_TRUE(file.SelectChapter(u"c"));
    const auto data = ChapterPattern(50, 1);
    uint32_t written = 0;
    EXPECT_TRUE(file.Write(data.data(), uint32_t(data.size()), written));
    EXPECT_NE(file.Close(), 0);
    // The failure can still be queried after Close.
    EXPECT_TRUE(file.HasTransferFailed());
}

class BufferedChapterFileRead : public ::testing::Test {
protected:
    void SetUp() override {
        // Three full buffers and 17 bytes more, so reading the chapter takes several fills and
        // ends with a partial one.
        first = ChapterPattern(3 * BUFFER_SIZE + 17, 5);
        second = ChapterPattern(40, 77);
        bytes = WriteTwoChapters<CChapterFile>({first}, second);
    }
    std::vector<uint8_t> first, second;
    // Each test opens its own stream on these bytes; the shared pointer keeps them alive between
    // the files that use them.
    SharedBytes bytes;
};

TEST_F(BufferedChapterFileRead, ReadsChaptersInAnyRequestSize) {
    // The sizes lie below, at and above the buffer size, so requests are served from the buffer,
    // by exactly one buffer full, and across several.
    for (uint32_t request : {1u, 3u, 4096u, BUFFER_SIZE, BUFFER_SIZE + 1, 2 * BUFFER_SIZE + 3}) {
        SCOPED_TRACE(request);
        std::vector<uint32_t> writes, reads;
        Buffered file;
        ASSERT_EQ(file.Open(new CCountingStream(bytes, writes, reads), IFile::eModeRead), 0);
        ASSERT_TRUE(file.SelectChapter(u"one"));
        std::vector<uint8_t> got;
        std::vector<uint8_t> piece(request);
        // The byte count ends the loop, not the result of Read, so a short last piece is still
        // collected. Only the first n bytes of the piece are valid.
        for (;;) {
            uint32_t n = 0;
            file.Read(piece.data(), request, n);
            if (n == 0) break;
            got.insert(got.end(), piece.begin(), piece.begin() + n);
        }
        EXPECT_EQ(got, first);
        // Reading the second chapter after the first starts afresh at its start.
        ASSERT_TRUE(file.SelectChapter(u"two"));
        uint64_t remaining = 0;
        ASSERT_TRUE(file.GetRemaining(remaining));
        // Checked before anything is read: bytes left over from chapter one would make the count
        // differ from 40.
        EXPECT_EQ(remaining, second.size());
        std::vector<uint8_t> all(100);
        uint32_t n = 0;
        // Asking for 100 bytes of a 40-byte chapter succeeds and reports 40; a short read is not
        // an error.
        EXPECT_TRUE(file.Read(all.data(), 100, n));
        EXPECT_EQ(n, second.size());
        EXPECT_EQ(std::vector<uint8_t>(all.begin(), all.begin() + n), second);
    }
}

TEST_F(BufferedChapterFileRead, SmallReadsReachTheStreamInBufferSizedBlocks) {
    std::vector<uint32_t> writes, reads;
    Buffered file;
    ASSERT_EQ(file.Open(new CCountingStream(bytes, writes, reads), IFile::eModeRead), 0);
    // Open does reads of its own. Clearing the log here leaves only those caused by selecting and
    // reading the chapter.
    reads.clear();
    ASSERT_TRUE(file.SelectChapter(u"one"));
    Zov::Storage::CStorage storage(&file, nullptr);
    uint32_t value = 0;
    // 1000 values of 4 bytes are 4000 bytes, less than one buffer, so a single fill must serve
    // them all.
    for (int i = 0; i < 1000; ++i) storage.Read(value);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0], BUFFER_SIZE);
    // The storage sees the chapter's remaining bytes, buffered ones included.
    uint64_t remaining = 0;
    ASSERT_TRUE(file.GetRemaining(remaining));
    EXPECT_EQ(remaining, first.size() - 4000);
}

// Refuses every transfer after the first `allowed` reads.
class CRefusingStream : public CMemoryStream {
public:
    CRefusingStream(SharedBytes bytes, int allowed) : CMemoryStream(std::move(bytes)), m_allowed(allowed) {}
    int32_t Read(void* target, uint32_t count, uint32_t* read) override {
        // The test comes before the decrement: with an allowance of 2, two reads pass and the
        // third and later ones are refused. The count is cleared too, so that a refused read never
        // appears to have delivered bytes.
        if (m_allowed-- <= 0) {
            if (read) *read = 0;
            return -1;
        }
        return CMemoryStream::Read(target, count, read);
    }

private:
    int m_allowed;
};

TEST_F(BufferedChapterFileRead, ValuesOfEverySizeReadAcrossFillsAreTheChaptersBytes) {
    Buffered file;
    ASSERT_EQ(file.Open(new CMemoryStream(bytes), IFile::eModeRead), 0);
    ASSERT_TRUE(file.SelectChapter(u"one"));
    Zov::Storage::CStorage storage(&file, nullptr);
    // Builds the expected value from the pattern itself. After the one-byte step `at` is 1, where
    // the bytes are 12 and 19, so the two-byte value is 12 + 19 * 256 = 4876.
    const auto littleEndian = [this](size_t at, size_t width) {
        uint64_t v = 0;
        for (size_t i = 0; i < width; ++i) v |= uint64_t(first[at + i]) << (8 * i);
        return v;
    };
    // Widths 1, 2, 4, 8 and a 5-byte block in turn: every buffer boundary falls inside values
    // of several widths at some point of the chapter.
    size_t at = 0;
    // One round of five steps takes 1 + 2 + 4 + 8 + 5 = 20 bytes. The condition leaves room for
    // the widest value, so no step can run past the chapter.
    for (int step = 0; at + 8 <= first.size(); ++step) {
        SCOPED_TRACE(at);
        switch (step % 5) {
        case 0: { uint8_t v = 0; storage.Read(v); ASSERT_EQ(v, littleEndian(at, 1)); at += 1; break; }
        case 1: { uint16_t v = 0; storage.Read(v); ASSERT_EQ(v, littleEndian(at, 2)); at += 2; break; }
        case 2: { uint32_t v = 0; storage.Read(v); ASSERT_EQ(v, littleEndian(at, 4)); at += 4; break; }
        case 3: { uint64_t v = 0; storage.Read(v); ASSERT_EQ(v, littleEndian(at, 8)); at += 8; break; }
        default: {
            uint8_t block[5] = {};
            storage.ReadBytes(block, 5);
            ASSERT_EQ(std::vector<uint8_t>(block, block + 5), std::vector<uint8_t>(first.begin() + at, first.begin() + at + 5));
            at += 5;
        }
        }
        // Checked after every step, so a count that goes wrong when the buffer is refilled is
        // caught at the value where it happens.
        uint64_t remaining = 0;
        ASSERT_TRUE(file.GetRemaining(remaining));
        ASSERT_EQ(remaining, first.size() - at);
    }
    // At most 7 bytes are left here, because the loop stops as soon as 8 no longer fit.
    std::vector<uint8_t> rest(first.size() - at);
    storage.ReadBytes(rest.data(), uint32_t(rest.size()));
    EXPECT_EQ(rest, std::vector<uint8_t>(first.begin() + at, first.end()));
    uint32_t more = 0;
    // The chapter's end must stop the read, although the file goes on with the second chapter.
    EXPECT_THROW(storage.Read(more), Zov::Storage::CArchiveException);
}

TEST_F(BufferedChapterFileRead, ARefusedFillEndsTheReadWithEndOfFile) {
    Buffered file;
    // Enough reads for the chapter file to open and fill the first buffer of the chapter.
    int allowed = 0;
    // Finds the smallest allowance that gets one byte out of the chapter, with a new file for each
    // try, so the test need not know how many reads opening takes. The limit of 16 keeps it from
    // looping forever.
    for (;; ++allowed) {
        ASSERT_LT(allowed, 16);
        Buffered probe;
        if (probe.Open(new CRefusingStream(bytes, allowed), IFile::eModeRead) == 0 && probe.SelectChapter(u"one")) {
            uint8_t v = 0;
            uint32_t n = 0;
            if (probe.Read(&v, 1, n) && n == 1) break;
        }
    }
    // With the same allowance this file can do the same reads as the successful probe, and the
    // next one is refused.
    ASSERT_EQ(file.Open(new CRefusingStream(bytes, allowed), IFile::eModeRead), 0);
    ASSERT_TRUE(file.SelectChapter(u"one"));
    Zov::Storage::CStorage storage(&file, nullptr);
    // Two bytes stay buffered; the next value needs the refused fill.
    uint16_t half = 0;
    // BUFFER_SIZE / 2 - 1 values of 2 bytes use up BUFFER_SIZE - 2 bytes of the first fill.
    for (uint32_t i = 0; i < BUFFER_SIZE / 2 - 1; ++i) storage.Read(half);
    uint32_t value = 0;
    try {
        storage.Read(value);
        FAIL() << "a read across the refused fill succeeded";
    } catch (const Zov::Storage::CArchiveException& e) {
        EXPECT_EQ(e.GetCause(), Zov::Storage::CArchiveException::endOfFile);
    }
    // Even a one-byte value must fail now. Handing out a leftover byte would let the caller carry
    // on from the middle of a value that was never read.
    uint8_t small = 0;
    EXPECT_THROW(storage.Read(small), Zov::Storage::CArchiveException);
}

TEST_F(BufferedChapterFileRead, ShortChapterFillsOnlyItsBytes) {
    Buffered file;
    ASSERT_EQ(file.Open(new CMemoryStream(bytes), IFile::eModeRead), 0);
    // This chapter is far smaller than the buffer, so the fill must stop at its 40 bytes;
    // otherwise the index behind it would be read as content.
    ASSERT_TRUE(file.SelectChapter(u"two"));
    Zov::Storage::CStorage storage(&file, nullptr);
    std::vector<uint8_t> got(second.size());
    storage.ReadBytes(got.data(), uint32_t(got.size()));
    EXPECT_EQ(got, second);
    uint8_t more = 0;
    EXPECT_THROW(storage.Read(more), Zov::Storage::CArchiveException);
}

TEST_F(BufferedChapterFileRead, StreamOpenThenModeOpenFillsTheBuffer) {
    Buffered file;
    ASSERT_EQ(file.Open(new CMemoryStream(bytes), IFile::eModeRead), 0);
    // Opening by mode on a file that already has its stream must succeed and leave it readable.
    EXPECT_EQ(file.Open(IFile::eModeRead), 0);
    // Chapters can also be selected by number; 0 is the one added first, as the comparison with
    // `first` confirms.
    ASSERT_TRUE(file.SelectChapter(0u));
    std::vector<uint8_t> got(10);
    uint32_t n = 0;
    EXPECT_TRUE(file.Read(got.data(), 10, n));
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(got, std::vector<uint8_t>(first.begin(), first.begin() + 10));
}

}  // namespace
