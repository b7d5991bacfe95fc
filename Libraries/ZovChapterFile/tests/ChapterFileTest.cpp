#include "Zov/ChapterFile/ChapterFile.h"
#include "Zov/ChapterFile/Testing/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Zov::ChapterFile;
using Zov::ChapterFile::Testing::CMemoryStream;
using Bytes = std::vector<uint8_t>;
using Zov::Storage::IFile;

namespace {
// "ZovBICF1", chapter 1 "A" = "xyz", chapter 2 "" empty, then the index.
const Bytes kGolden = {
    'Z', 'o', 'v', 'B', 'I', 'C', 'F', '1',  // magic
    'x', 'y', 'z',  // chapter data; the index starts at 11
    0x01, 0x00, 0x02, 0x00,  // id 1, name bytes 2
    0x02, 0x00, 0x00, 0x00,  // id 2, name bytes 0
    8, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 'A', 0,  // start 8, length 3, "A"
    11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // start 11, length 0, ""
    2, 0, 0, 0,  // chapter count
    54, 0, 0, 0, 0, 0, 0, 0,  // index size: 8 + 18 + 16 + 12
};

std::shared_ptr<Bytes> Share(const Bytes& b) { return std::make_shared<Bytes>(b); }

bool Put(CChapterFile& f, const std::string& text) {
    uint32_t written = 0;
    return f.Write(text.data(), uint32_t(text.size()), written) && written == text.size();
}
std::string Get(CChapterFile& f, uint32_t count) {
    std::string out(count, '\0');
    uint32_t read = 0;
    EXPECT_TRUE(f.Read(out.data(), count, read));
    out.resize(read);
    return out;
}

Bytes WriteGolden() {
    auto bytes = Share({});
    CChapterFile f;
    EXPECT_EQ(f.Open(new CMemoryStream(bytes), IFile::eModeWrite), 0);
    EXPECT_TRUE(f.AddChapter(1, u"A"));
    EXPECT_TRUE(f.SelectChapter(0u));
    EXPECT_TRUE(Put(f, "xy"));
    EXPECT_TRUE(Put(f, "z"));
    EXPECT_TRUE(f.AddChapter(2, u""));
    EXPECT_EQ(f.Close(), 0);
    return *bytes;
}
}  // namespace

TEST(ChapterFile, WritesTheGoldenLayout) { EXPECT_EQ(WriteGolden(), kGolden); }

TEST(ChapterFile, ReadsChaptersByIndexAndName) {
    CChapterFile f;
    ASSERT_EQ(f.Open(new CMemoryStream(Share(kGolden)), IFile::eModeRead), 0);
    EXPECT_EQ(f.GetChapterCount(), 2);
    EXPECT_EQ(f.GetCurrentChapter(), -1);
    std::vector<std::pair<uint16_t, std::u16string>> info;
    for (const ChapterInformation* i : f.GetChapterInformation()) info.emplace_back(i->id, i->name);
    EXPECT_EQ(info, (std::vector<std::pair<uint16_t, std::u16string>>{{1, u"A"}, {2, u""}}));

    ASSERT_TRUE(f.SelectChapter(u"A"));
    EXPECT_EQ(Get(f, 100), "xyz");  // stops at the chapter's end
    EXPECT_EQ(Get(f, 1), "");
    ASSERT_TRUE(f.SelectChapter(u""));  // an empty name is a name
    EXPECT_EQ(f.GetCurrentChapter(), 1);
    EXPECT_EQ(Get(f, 4), "");  // empty chapter: nothing, and never the index behind it
    EXPECT_FALSE(f.SelectChapter(u"B"));
    EXPECT_FALSE(f.SelectChapter(2u));
    EXPECT_FALSE(f.AddChapter(3, u"C"));  // read mode
    uint32_t written = 0;
    EXPECT_FALSE(f.Write("q", 1, written));
}

TEST(ChapterFile, ReadsStopAtTheSelectedChaptersEnd) {
    const Bytes file = [] {
        auto bytes = Share({});
        CChapterFile f;
        f.Open(new CMemoryStream(bytes), IFile::eModeWrite);
        f.AddChapter(1, u"one");
        f.SelectChapter(0u);
        Put(f, "1111");
        f.AddChapter(2, u"two");
        f.SelectChapter(1u);
        Put(f, "22");
        EXPECT_EQ(f.Close(), 0);
        return *bytes;
    }();
    CChapterFile f;
    ASSERT_EQ(f.Open(new CMemoryStream(Share(file)), IFile::eModeRead), 0);
    ASSERT_TRUE(f.SelectChapter(0u));
    EXPECT_EQ(Get(f, 3), "111");
    uint64_t remaining = 0;
    ASSERT_TRUE(f.GetRemaining(remaining));
    EXPECT_EQ(remaining, 1u);
    EXPECT_EQ(Get(f, 3), "1");  // not "122"
    ASSERT_TRUE(f.SelectChapter(1u));
    EXPECT_EQ(Get(f, 1), "2");
    ASSERT_TRUE(f.SelectChapter(1u));  // the current chapter: position kept
    EXPECT_EQ(Get(f, 5), "2");
}

TEST(ChapterFile, RepeatedNamesFindTheLaterChapter) {
    auto bytes = Share({});
    {
        CChapterFile f;
        ASSERT_EQ(f.Open(new CMemoryStream(bytes), IFile::eModeWrite), 0);
        for (const char* text : {"first", "second"}) {
            ASSERT_TRUE(f.AddChapter(7, u"same"));
            ASSERT_TRUE(f.SelectChapter(uint32_t(f.GetChapterCount() - 1)));
            ASSERT_TRUE(Put(f, text));
        }
        ASSERT_TRUE(f.SelectChapter(u"same"));
        EXPECT_EQ(f.GetCurrentChapter(), 1);
        EXPECT_EQ(f.Close(), 0);
    }
    CChapterFile f;
    ASSERT_EQ(f.Open(new CMemoryStream(bytes), IFile::eModeRead), 0);
    ASSERT_TRUE(f.SelectChapter(u"same"));
    EXPECT_EQ(Get(f, 10), "second");
    ASSERT_TRUE(f.SelectChapter(0u));
    EXPECT_EQ(Get(f, 10), "first");
}

// The name table is sized by the chapters a file has: small and large files, files grown by
// appending beyond the size they were read with, and an object reopened on another file must all
// find every chapter by name, and no name of a file opened before.
TEST(ChapterFile, NamesFindTheirChaptersWhateverTheChapterCount) {
    const auto name = [](int i) {
        const std::u16string tag{char16_t(u'A' + i % 26), char16_t(u'0' + i / 26 % 10), char16_t(u'0' + i / 260)};
        return u"chapter" + tag;
    };
    for (const int written : {1, 2, 700}) {
        SCOPED_TRACE(written);
        auto bytes = Share({});
        {
            CChapterFile f;
            ASSERT_EQ(f.Open(new CMemoryStream(bytes), IFile::eModeWrite), 0);
            for (int i = 0; i < written; ++i) {
                ASSERT_TRUE(f.AddChapter(1, name(i)));
                ASSERT_TRUE(f.SelectChapter(uint32_t(i)));
                ASSERT_TRUE(Put(f, std::to_string(i)));
            }
            EXPECT_EQ(f.Close(), 0);
        }
        const int appended = 400;
        {
            CChapterFile f;
            ASSERT_EQ(f.Open(new CMemoryStream(bytes), IFile::eModeAppend), 0);
            for (int i = written; i < written + appended; ++i) {
                ASSERT_TRUE(f.AddChapter(1, name(i)));
                ASSERT_TRUE(f.SelectChapter(uint32_t(i)));
                ASSERT_TRUE(Put(f, std::to_string(i)));
            }
            // A repeat of the first name: from now on that name finds the new chapter.
            ASSERT_TRUE(f.AddChapter(1, name(0)));
            ASSERT_TRUE(f.SelectChapter(uint32_t(written + appended)));
            ASSERT_TRUE(Put(f, "again"));
            EXPECT_EQ(f.Close(), 0);
        }
        CChapterFile f;
        ASSERT_EQ(f.Open(new CMemoryStream(bytes), IFile::eModeRead), 0);
        ASSERT_EQ(f.GetChapterCount(), written + appended + 1);
        ASSERT_TRUE(f.SelectChapter(name(0)));
        EXPECT_EQ(Get(f, 10), "again");
        for (int i = 1; i < written + appended; ++i) {
            ASSERT_TRUE(f.SelectChapter(name(i))) << i;
            EXPECT_EQ(Get(f, 10), std::to_string(i));
        }
        EXPECT_FALSE(f.SelectChapter(u"chapter"));
        ASSERT_EQ(f.Open(new CMemoryStream(Share(kGolden)), IFile::eModeRead), 0);
        EXPECT_FALSE(f.SelectChapter(name(1)));
        ASSERT_TRUE(f.SelectChapter(u"A"));
        EXPECT_EQ(Get(f, 10), "xyz");
    }
}

TEST(ChapterFile, OnlyTheLastChapterTakesWritesAndAlwaysAtItsEnd) {
    auto bytes = Share({});
    CChapterFile f;
    ASSERT_EQ(f.Open(new CMemoryStream(bytes), IFile::eModeWrite), 0);
    uint32_t written = 0;
    EXPECT_FALSE(f.Write("x", 1, written));  // nothing selected
    ASSERT_TRUE(f.AddChapter(1, u"a"));
    ASSERT_TRUE(f.SelectChapter(0u));
    ASSERT_TRUE(Put(f, "abc"));
    ASSERT_TRUE(f.AddChapter(2, u"b"));
    EXPECT_FALSE(Put(f, "x"));  // chapter 0 is current but no longer the last
    ASSERT_TRUE(f.SelectChapter(1u));
    ASSERT_TRUE(Put(f, "1"));
    ASSERT_TRUE(f.SelectChapter(0u));
    ASSERT_TRUE(f.SelectChapter(1u));  // moves to the chapter's start ...
    ASSERT_TRUE(Put(f, "2"));  // ... but a write still goes behind its data
    EXPECT_EQ(f.Close(), 0);

    CChapterFile r;
    ASSERT_EQ(r.Open(new CMemoryStream(bytes), IFile::eModeRead), 0);
    ASSERT_TRUE(r.SelectChapter(u"a"));
    EXPECT_EQ(Get(r, 10), "abc");
    ASSERT_TRUE(r.SelectChapter(u"b"));
    EXPECT_EQ(Get(r, 10), "12");
}

TEST(ChapterFile, AppendExtendsTheLastChapterAndAddsChapters) {
    auto bytes = Share(kGolden);
    {
        CChapterFile f;
        ASSERT_EQ(f.Open(new CMemoryStream(bytes), IFile::eModeAppend), 0);
        ASSERT_EQ(f.GetChapterCount(), 2);
        ASSERT_TRUE(f.SelectChapter(1u));  // positioned at its end
        ASSERT_TRUE(Put(f, "!!"));
        ASSERT_TRUE(f.AddChapter(3, u"C"));
        ASSERT_TRUE(f.SelectChapter(u"C"));
        ASSERT_TRUE(Put(f, "cc"));
        EXPECT_EQ(f.Close(), 0);
    }
    CChapterFile f;
    ASSERT_EQ(f.Open(new CMemoryStream(bytes), IFile::eModeRead), 0);
    ASSERT_EQ(f.GetChapterCount(), 3);
    ASSERT_TRUE(f.SelectChapter(u"A"));
    EXPECT_EQ(Get(f, 10), "xyz");
    ASSERT_TRUE(f.SelectChapter(u""));
    EXPECT_EQ(Get(f, 10), "!!");
    ASSERT_TRUE(f.SelectChapter(u"C"));
    EXPECT_EQ(Get(f, 10), "cc");
    EXPECT_EQ(f.GetChapterBlock(2).start, 13u);  // the old index was overwritten
}

TEST(ChapterFile, MagicOnlyFilesFailToReadButTakeChaptersOnAppend) {
    auto bytes = Share({});
    {
        CChapterFile f;
        ASSERT_EQ(f.Open(new CMemoryStream(bytes), IFile::eModeWrite), 0);
        EXPECT_EQ(f.Close(), CHAPTER_E_HEADERS);  // no chapter: no index, and the caller hears of it
    }
    EXPECT_EQ(*bytes, Bytes(kGolden.begin(), kGolden.begin() + 8));
    {
        CChapterFile f;
        EXPECT_EQ(f.Open(new CMemoryStream(bytes), IFile::eModeRead), CHAPTER_E_TAIL);
    }
    {
        CChapterFile f;
        ASSERT_EQ(f.Open(new CMemoryStream(bytes), IFile::eModeAppend), 0);
        ASSERT_TRUE(f.AddChapter(1, u"A"));
        ASSERT_TRUE(f.SelectChapter(0u));
        ASSERT_TRUE(Put(f, "xyz"));
        ASSERT_TRUE(f.AddChapter(2, u""));
        EXPECT_EQ(f.Close(), 0);
    }
    EXPECT_EQ(*bytes, kGolden);

    CChapterFile f;  // a shorter file is no chapter file: refused, left as it was
    auto shortFile = Share(Bytes{'Z', 'o', 'v'});
    EXPECT_EQ(f.Open(new CMemoryStream(shortFile), IFile::eModeAppend), CHAPTER_E_MAGIC);
    EXPECT_EQ(f.Close(), 0);  // the failed open was reported; the file is not touched
    EXPECT_EQ(*shortFile, (Bytes{'Z', 'o', 'v'}));
    auto empty = Share({});
    EXPECT_EQ(f.Open(new CMemoryStream(empty), IFile::eModeAppend), 0);  // a new file
    EXPECT_EQ(*empty, Bytes(kGolden.begin(), kGolden.begin() + 8));
}

TEST(ChapterFile, CorruptFilesGiveCodesNeverCrashes) {
    struct Case {
        const char* what;
        size_t offset;  // patched little-endian field
        size_t width;
        uint64_t value;
        int32_t code;
        int32_t chaptersKept;
    };
    const size_t tail = kGolden.size() - 12;
    const Case cases[] = {
        {"bad magic", 3, 1, 'b', CHAPTER_E_MAGIC, 0},
        {"index size beyond the file", tail + 4, 8, 1000, CHAPTER_E_HEADERS, 0},
        {"index size into the magic", tail + 4, 8, kGolden.size() - 4, CHAPTER_E_ENTRY, 0},
        {"index size below the tail", tail + 4, 8, 5, CHAPTER_E_HEADERS, 0},
        {"huge index size", tail + 4, 8, ~0ULL, CHAPTER_E_HEADERS, 0},
        {"huge chapter count", tail, 4, 0xFFFFFFFF, CHAPTER_E_HEADERS, 0},
        {"count beyond the index", tail, 4, 3, CHAPTER_E_ENTRY, 0},
        {"second name runs past the index", 17, 2, 40, CHAPTER_E_ENTRY, 1},
        {"odd name byte count", 13, 2, 1, CHAPTER_E_ENTRY, 0},
        {"first name runs past the index", 13, 2, 0xFFFF, CHAPTER_E_ENTRY, 0},
        {"chapter starts in the magic", 19, 8, 2, CHAPTER_E_ENTRY, 0},
        {"chapter runs into the index", 27, 8, 4, CHAPTER_E_ENTRY, 0},
        {"chapter length overflows", 27, 8, ~0ULL, CHAPTER_E_ENTRY, 0},
        {"second chapter starts behind the data", 37, 8, 12, CHAPTER_E_ENTRY, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = kGolden;
        for (size_t i = 0; i < c.width; ++i) bytes[c.offset + i] = uint8_t(c.value >> (8 * i));
        CChapterFile f;
        EXPECT_EQ(f.Open(new CMemoryStream(Share(bytes)), IFile::eModeRead), c.code);
        EXPECT_EQ(f.GetChapterCount(), c.chaptersKept);
        EXPECT_EQ(f.GetCurrentChapter(), -1);
    }
    for (size_t cut = 0; cut < kGolden.size(); ++cut) {
        CChapterFile f;
        EXPECT_NE(f.Open(new CMemoryStream(Share(Bytes(kGolden.begin(), kGolden.begin() + cut))), IFile::eModeRead), 0)
            << "cut at " << cut;
    }
}

// The index is read entry by entry: a read that fails inside the entries stops there with the
// entry's code, and the chapters read before it stay known.
TEST(ChapterFile, AReadFailingInsideTheEntriesKeepsTheChaptersReadBefore) {
    const struct {
        const char* what;
        size_t failingByte;
        int32_t code;
        int32_t chaptersKept;
    } cases[] = {
        {"headers", 13, CHAPTER_E_HEADERS, 0},
        {"first block", 25, CHAPTER_E_ENTRY, 0},
        {"first name", 36, CHAPTER_E_ENTRY, 0},
        {"second block", 40, CHAPTER_E_ENTRY, 1},
        {"tail", kGolden.size() - 5, CHAPTER_E_TAIL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* stream = new CMemoryStream(Share(kGolden));
        stream->SetFailingByte(c.failingByte);
        CChapterFile f;
        EXPECT_EQ(f.Open(stream, IFile::eModeRead), c.code);
        ASSERT_EQ(f.GetChapterCount(), c.chaptersKept);
        if (c.chaptersKept) {
            EXPECT_EQ(f.GetChapterInformation().GetHead()->name, u"A");
            EXPECT_EQ(f.GetChapterBlock(0).length, 3u);
        }
    }
}

// A stream as large as a file beyond 4 GiB without holding its bytes: the magic, one chapter of
// four bytes, then an index whose headers and entry lie in front of more than 4 GiB of unused
// index bytes before the tail.
class CLargeIndexStream : public IStream {
public:
    static constexpr uint64_t kIndexSize = (uint64_t(1) << 32) + 64;
    static constexpr uint64_t kSize = 12 + kIndexSize;

    CLargeIndexStream() {
        const Bytes head = {'Z', 'o', 'v', 'B', 'I', 'C', 'F', '1', 'd', 'a', 't', 'a'};
        Place(0, head);
        Place(12, {0x05, 0x00, 0x02, 0x00});  // id 5, name bytes 2
        Place(16, {8, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 'L', 0});  // start 8, length 4, "L"
        Bytes tail(12, 0);
        tail[0] = 1;
        for (int i = 0; i < 8; ++i) tail[4 + i] = uint8_t(kIndexSize >> (8 * i));
        Place(kSize - 12, tail);
    }
    int32_t Read(void* target, uint32_t count, uint32_t* read) override {
        const uint64_t n = m_position < kSize ? std::min<uint64_t>(count, kSize - m_position) : 0;
        auto* out = static_cast<uint8_t*>(target);
        for (uint64_t i = 0; i < n; ++i) {
            const auto known = m_bytes.find(m_position + i);
            out[i] = known == m_bytes.end() ? 0 : known->second;
        }
        m_position += n;
        if (read) *read = uint32_t(n);
        return STREAM_OK;
    }
    int32_t Write(const void*, uint32_t, uint32_t* written) override {
        if (written) *written = 0;
        return STREAM_E_INVALIDFUNCTION;
    }
    int32_t Seek(int64_t offset, uint32_t origin, uint64_t* position) override {
        const int64_t base = origin == eSeekEnd ? int64_t(kSize) : origin == eSeekCurrent ? int64_t(m_position) : 0;
        if (base + offset < 0) return STREAM_E_SEEKERROR;
        m_position = uint64_t(base + offset);
        if (position) *position = m_position;
        return STREAM_OK;
    }

private:
    void Place(uint64_t at, const Bytes& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) m_bytes[at + i] = bytes[i];
    }
    std::map<uint64_t, uint8_t> m_bytes;
    uint64_t m_position = 0;
};

TEST(ChapterFile, AnIndexOfMoreThan4GiBIsRead) {
    CChapterFile f;
    ASSERT_EQ(f.Open(new CLargeIndexStream(), IFile::eModeRead), 0);
    ASSERT_EQ(f.GetChapterCount(), 1);
    EXPECT_EQ(f.GetChapterInformation().GetHead()->id, 5);
    ASSERT_TRUE(f.SelectChapter(u"L"));
    EXPECT_EQ(Get(f, 10), "data");
}

// A write that failed after some bytes landed counts those bytes: the chapter's length keeps
// matching its data, so a later write and the chapters after it stay where the index says.
TEST(ChapterFile, AWriteThatFailedHalfWayKeepsTheChaptersInStep) {
    auto bytes = Share({});
    {
        auto* stream = new CMemoryStream(bytes);
        CChapterFile f;
        ASSERT_EQ(f.Open(stream, IFile::eModeWrite), 0);
        ASSERT_TRUE(f.AddChapter(1, u"A"));
        ASSERT_TRUE(f.SelectChapter(0u));
        stream->SetCapacity(10);  // the disk fills after two bytes ...
        uint32_t written = 0;
        EXPECT_FALSE(f.Write("xyz", 3, written));
        EXPECT_EQ(written, 2u);
        stream->SetCapacity(SIZE_MAX);  // ... and has room again
        ASSERT_TRUE(Put(f, "Z"));
        ASSERT_TRUE(f.AddChapter(2, u"B"));
        ASSERT_TRUE(f.SelectChapter(1u));
        ASSERT_TRUE(Put(f, "next"));
        EXPECT_EQ(f.Close(), 0);
    }
    CChapterFile f;
    ASSERT_EQ(f.Open(new CMemoryStream(bytes), IFile::eModeRead), 0);
    ASSERT_TRUE(f.SelectChapter(u"A"));
    EXPECT_EQ(Get(f, 10), "xyZ");
    ASSERT_TRUE(f.SelectChapter(u"B"));
    EXPECT_EQ(Get(f, 10), "next");
}

// Bytes that the index size counts behind the last name are not looked at.
TEST(ChapterFile, BytesBetweenTheLastNameAndTheTailAreNotRead) {
    Bytes slack = kGolden;  // three stray bytes behind the names, counted into the index size
    slack.insert(slack.end() - 12, {'?', '?', '?'});
    slack[slack.size() - 8] = 54 + 3;
    CChapterFile f;
    ASSERT_EQ(f.Open(new CMemoryStream(Share(slack)), IFile::eModeRead), 0);
    ASSERT_EQ(f.GetChapterCount(), 2);
    ASSERT_TRUE(f.SelectChapter(u"A"));
    EXPECT_EQ(Get(f, 10), "xyz");
    EXPECT_TRUE(f.SelectChapter(u""));

    const Bytes none = {'Z', 'o', 'v', 'B', 'I', 'C', 'F', '1', '?', '?', '?', '?',  // magic, 4 stray bytes
                        0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0};  // no chapters, index size 16
    ASSERT_EQ(f.Open(new CMemoryStream(Share(none)), IFile::eModeRead), 0);
    EXPECT_EQ(f.GetChapterCount(), 0);
}

// A file is written to only when its open succeeded, and appending needs an index that begins where
// the chapters end and is filled up to its tail: otherwise the new index, written from where the
// data ends, could leave the old tail as the file's tail.
TEST(ChapterFile, AFailedOpenLeavesTheFileAsItWas) {
    Bytes gap = kGolden;  // a stray byte between the data and the index
    gap.insert(gap.begin() + 11, '?');
    Bytes slack = kGolden;  // a stray byte behind the names
    slack.insert(slack.end() - 12, '?');
    slack[slack.size() - 8] = 55;
    Bytes secondEntryCut = kGolden;  // the second name runs past the end: one chapter is read
    secondEntryCut[17] = 40;
    const struct {
        const char* what;
        const Bytes& bytes;
        int32_t code;
    } cases[] = {
        {"gap before the index", gap, CHAPTER_E_ENTRY},
        {"slack in the index", slack, CHAPTER_E_ENTRY},
        {"second entry cut", secondEntryCut, CHAPTER_E_ENTRY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = Share(c.bytes);
        CChapterFile f;
        EXPECT_EQ(f.Open(new CMemoryStream(bytes), IFile::eModeAppend), c.code);
        EXPECT_EQ(f.Close(), 0);
        EXPECT_EQ(*bytes, c.bytes);
    }
}

// Opening another stream closes the file held before as Close would: a file being written gets
// its index, and none of its chapters stays with the object.
TEST(ChapterFile, OpeningAnotherStreamFinishesTheFileBefore) {
    auto first = Share({});
    CChapterFile f;
    ASSERT_EQ(f.Open(new CMemoryStream(first), IFile::eModeWrite), 0);
    ASSERT_TRUE(f.AddChapter(1, u"A"));
    ASSERT_TRUE(f.SelectChapter(0u));
    ASSERT_TRUE(Put(f, "xyz"));
    ASSERT_TRUE(f.AddChapter(2, u""));
    Bytes other = kGolden;
    other[35] = 'B';  // the same layout, chapter "B"
    ASSERT_EQ(f.Open(new CMemoryStream(Share(other)), IFile::eModeRead), 0);
    EXPECT_EQ(*first, kGolden);
    EXPECT_EQ(f.GetChapterCount(), 2);
    EXPECT_FALSE(f.SelectChapter(u"A"));
    EXPECT_TRUE(f.SelectChapter(u"B"));
}

// A selection whose move fails is refused: reads would come from wherever the stream stood.
TEST(ChapterFile, ASelectionThatCannotMoveTheStreamIsRefused) {
    auto* stream = new CMemoryStream(Share(kGolden));
    CChapterFile f;
    ASSERT_EQ(f.Open(stream, IFile::eModeRead), 0);
    stream->SetFailSeeks(true);
    EXPECT_FALSE(f.SelectChapter(u"A"));
    EXPECT_EQ(f.GetCurrentChapter(), -1);
    uint32_t read = 0;
    char c = 0;
    EXPECT_FALSE(f.Read(&c, 1, read));
}

TEST(ChapterFile, ShortWritesAndFailedIndexWritesAreReported) {
    // Where the disk fills up decides which step of the index fails.
    struct Case {
        const char* what;
        size_t capacity;
        int32_t code;
    };
    const Case cases[] = {
        {"headers", 12, CHAPTER_E_HEADERS},
        {"first block", 20, CHAPTER_E_HEADERS},
        {"first name", 35, CHAPTER_E_ENTRY},
        {"tail", kGolden.size() - 1, CHAPTER_E_TAIL},
        {"room for all", kGolden.size(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto stream = new CMemoryStream();
        stream->SetCapacity(c.capacity);
        CChapterFile f;
        ASSERT_EQ(f.Open(stream, IFile::eModeWrite), 0);
        ASSERT_TRUE(f.AddChapter(1, u"A"));
        ASSERT_TRUE(f.SelectChapter(0u));
        ASSERT_TRUE(Put(f, "xyz"));
        ASSERT_TRUE(f.AddChapter(2, u""));
        EXPECT_EQ(f.Close(), c.code);
    }

    auto stream = new CMemoryStream();
    stream->SetCapacity(10);
    CChapterFile f;
    ASSERT_EQ(f.Open(stream, IFile::eModeWrite), 0);
    ASSERT_TRUE(f.AddChapter(1, u"A"));
    ASSERT_TRUE(f.SelectChapter(0u));
    uint32_t written = 0;
    EXPECT_FALSE(f.Write("xyz", 3, written));  // disk full after 2 bytes
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(f.GetChapterBlock(0).length, 2u);  // what did land is counted

    // A stream that takes fewer bytes without reporting an error: the write still failed.
    struct CQuietlyShortStream : CMemoryStream {
        int32_t Write(const void* source, uint32_t count, uint32_t* written) override {
            CMemoryStream::Write(source, shorten && count > 1 ? count - 1 : count, written);
            return STREAM_OK;
        }
        bool shorten = false;
    };
    auto* quiet = new CQuietlyShortStream();
    CChapterFile q;
    ASSERT_EQ(q.Open(quiet, IFile::eModeWrite), 0);
    quiet->shorten = true;
    ASSERT_TRUE(q.AddChapter(1, u"A"));
    ASSERT_TRUE(q.SelectChapter(0u));
    EXPECT_FALSE(q.Write("xyz", 3, written));
    EXPECT_EQ(written, 2u);

    auto tiny = new CMemoryStream();
    tiny->SetCapacity(4);
    CChapterFile g;
    EXPECT_EQ(g.Open(tiny, IFile::eModeWrite), CHAPTER_E_MAGIC);
}

TEST(ChapterFile, NamesLongerThanTheIndexCanHoldAreRefused) {
    CChapterFile f;
    ASSERT_EQ(f.Open(new CMemoryStream(), IFile::eModeWrite), 0);
    EXPECT_FALSE(f.AddChapter(1, std::u16string(MAX_NAME_UNITS + 1, u'n')));
    EXPECT_TRUE(f.AddChapter(1, std::u16string(MAX_NAME_UNITS, u'n')));
}

TEST(ChapterFile, WithoutStreamEverythingFailsQuietly) {
    CChapterFile f;
    EXPECT_EQ(f.Open(static_cast<IStream*>(nullptr), IFile::eModeRead), CHAPTER_E_MAGIC);
    EXPECT_EQ(f.Open(static_cast<IStream*>(nullptr), IFile::eModeAppend), CHAPTER_E_TAIL);
    EXPECT_EQ(f.Open(static_cast<IStream*>(nullptr), IFile::eModeWrite), CHAPTER_E_MAGIC);
    EXPECT_FALSE(f.SelectChapter(0u));
    EXPECT_EQ(f.Close(), 0);
}
