/*
 * Checks how the string table numbers texts, how it lays them out in a stream and how it behaves
 * on damaged input. Two helpers run WriteObject and ReadObject over a file in memory, so the tests
 * can compare whole streams or feed in bytes made by hand. Numbering goes on after reading, which
 * is why several tests ask for new indices once a stream has been loaded. Input that cannot be
 * read has to end in CArchiveException.
 */
#include "ZovKVTOdxReader/ZovODXStringTableBin.h"

#include "Zov/Platform/ByteCodec.h"
#include "Zov/Storage/ArchiveException.h"
#include "Zov/Storage/Storage.h"
#include "Zov/Storage/Testing/MemoryFile.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Zov::Platform::ByteWriter;
using Zov::Storage::CArchiveException;
using Zov::Storage::CStorage;
using Zov::Storage::Testing::CMemoryFile;

// The bytes are taken while the storage is still open, so WriteObject itself must have brought
// them into the file by then.
std::vector<uint8_t> Written(CZovODXStringTableBin& table) {
    CMemoryFile file;
    CStorage storage(&file, nullptr);
    table.WriteObject(storage);
    return file.Bytes();
}

// With reportRemaining false the file does not tell how many bytes are left, so a reader cannot
// check counts against the file size beforehand.
void ReadInto(CZovODXStringTableBin& table, std::vector<uint8_t> bytes, bool reportRemaining = true) {
    CMemoryFile file(std::move(bytes));
    file.SetReportRemaining(reportRemaining);
    CStorage storage(&file, nullptr);
    table.ReadObject(storage);
}

TEST(StringTable, EqualStringsShareOneIndexAndTheEmptyStringHasItsOwn) {
    CZovODXStringTableBin table;
    // Numbering starts at 1. Index 0 belongs to no string, and GetString refuses it below.
    EXPECT_EQ(table.GetIndex(u"SN"), 1u);
    EXPECT_EQ(table.GetIndex(u""), 2u);
    EXPECT_EQ(table.GetIndex(u"SN"), 1u);
    EXPECT_EQ(table.GetIndex(u"sn"), 3u);  // exact comparison
    std::u16string out = u"untouched";
    EXPECT_TRUE(table.GetString(2, out));
    EXPECT_EQ(out, u"");
    out = u"untouched";
    // A failed lookup returns false and must leave the caller's string alone, hence the marker
    // text.
    EXPECT_FALSE(table.GetString(0, out));
    EXPECT_FALSE(table.GetString(4, out));
    EXPECT_EQ(out, u"untouched");
}

TEST(StringTable, GoldenBytes) {
    CZovODXStringTableBin table;
    table.GetIndex(u"SN");
    table.GetIndex(u"");
    table.GetIndex(u"ID_1");

    ByteWriter expected;
    expected.U32(0);  // reserved
    expected.U32(4);  // next free index
    expected.U64(3);  // entries
    // An entry is index, length and text. The length counts UTF-16 units, not bytes: "SN" has
    // length 2 and takes four bytes, while the empty string has length 0 and no text after it.
    expected.U32(1); expected.U32(2); expected.Utf16LE(u"SN");
    expected.U32(2); expected.U32(0);
    expected.U32(3); expected.U32(4); expected.Utf16LE(u"ID_1");
    EXPECT_EQ(Written(table), expected.Data());
}

TEST(StringTable, ReadsBackAndGoesOnNumbering) {
    CZovODXStringTableBin source;
    source.GetIndex(u"A");
    source.GetIndex(u"\u00e4\u20ac");  // non-ASCII units survive
    CZovODXStringTableBin table;
    // This text holds index 1 until the read drops it. Asked for again at the end, it is new and
    // gets 3, after the two strings read.
    table.GetIndex(u"stale");  // replaced by what is read
    ReadInto(table, Written(source));

    std::u16string out;
    EXPECT_TRUE(table.GetString(2, out));
    EXPECT_EQ(out, u"\u00e4\u20ac");
    EXPECT_EQ(table.GetIndex(u"A"), 1u);
    EXPECT_EQ(table.GetCount(), 2);
    EXPECT_EQ(table.GetIndex(u"stale"), 3u);
}

TEST(StringTable, ARereadTableGivesEveryStringAndWritesTheSameBytes) {
    // Texts of every length class: empty, short, long, and one longer than a piece read from a
    // file that cannot tell what remains.
    const std::u16string longest(40000, u'\u20ac');
    const std::u16string texts[] = {u"SN", u"", u"A_rather_long_identifier_of_a_service", longest, u"x"};
    CZovODXStringTableBin source;
    for (const std::u16string& text : texts) source.GetIndex(text);
    const std::vector<uint8_t> bytes = Written(source);
    // Both ways of reading must give the same table, whether or not the size of the rest is known.
    for (const bool reportRemaining : {true, false}) {
        SCOPED_TRACE(reportRemaining ? "remaining known" : "remaining unknown");
        CZovODXStringTableBin table;
        ReadInto(table, bytes, reportRemaining);
        EXPECT_EQ(table.GetCount(), 5);
        for (uint32_t index = 1; index <= 5; ++index) {
            std::u16string out = u"untouched";
            EXPECT_TRUE(table.GetString(index, out));
            EXPECT_EQ(out, texts[index - 1]) << index;
        }
        std::u16string out = u"untouched";
        EXPECT_FALSE(table.GetString(6, out));
        EXPECT_EQ(out, u"untouched");
        // Written before the first GetIndex on this table, so the bytes come from the table just
        // as it was read.
        EXPECT_EQ(Written(table), bytes);
        // Strings keep their indices once the table is asked for indices, and the strings it
        // gave before stay as they were.
        EXPECT_EQ(table.GetIndex(u""), 2u);
        EXPECT_EQ(table.GetIndex(longest), 4u);
        EXPECT_EQ(table.GetIndex(u"new"), 6u);
        EXPECT_TRUE(table.GetString(3, out));
        EXPECT_EQ(out, texts[2]);
        EXPECT_TRUE(table.GetString(6, out));
        EXPECT_EQ(out, u"new");
        EXPECT_EQ(table.GetCount(), 6);
    }
}

TEST(StringTable, LaterEntriesWinAndNoStoredIndexIsHandedOutAgain) {
    ByteWriter bytes;
    bytes.U32(0);
    bytes.U32(2);  // a counter below the indexes it holds
    bytes.U64(3);
    // Index 5 is stored twice and "b" replaces "a". Text "a" comes back under 9, so a lookup by
    // text gives 9. The next new index is 10, one above the highest stored, although the counter
    // said 2.
    bytes.U32(5); bytes.U32(1); bytes.Utf16LE(u"a");
    bytes.U32(5); bytes.U32(1); bytes.Utf16LE(u"b");
    bytes.U32(9); bytes.U32(1); bytes.Utf16LE(u"a");
    CZovODXStringTableBin table;
    ReadInto(table, bytes.Take());

    std::u16string out;
    EXPECT_TRUE(table.GetString(5, out));
    EXPECT_EQ(out, u"b");
    EXPECT_EQ(table.GetIndex(u"a"), 9u);
    EXPECT_EQ(table.GetIndex(u"new"), 10u);
}

TEST(StringTable, CorruptCountsRaiseTheArchiveException) {
    struct Case {
        const char* what;
        uint64_t count;
        bool reportRemaining;
    } cases[] = {
        {"beyond the remaining bytes", 3, true},
        {"beyond any collection", 0x80000000ull, false},
        {"huge", ~0ull, true},
    };
    // The data after the count is one entry of 4 + 4 + 2 = 10 bytes. Three entries need at least
    // 24 bytes for their numbers alone, so the first case can be refused from the size. In the
    // second case the size is unknown, and the count itself is one more than a signed 32-bit
    // number can hold.
    for (const Case& c : cases) {
        ByteWriter bytes;
        bytes.U32(0);
        bytes.U32(2);
        bytes.U64(c.count);
        bytes.U32(1); bytes.U32(1); bytes.Utf16LE(u"x");  // room for one entry only
        CZovODXStringTableBin table;
        EXPECT_THROW(ReadInto(table, bytes.Take(), c.reportRemaining), CArchiveException) << c.what;
    }
}

TEST(StringTable, TruncatedEntriesRaiseTheArchiveException) {
    ByteWriter bytes;
    bytes.U32(0);
    bytes.U32(2);
    bytes.U64(1);
    // The length claims 100 units, or 200 bytes, but five units, or 10 bytes, follow.
    bytes.U32(1); bytes.U32(100); bytes.Utf16LE(u"short");  // text count beyond the data
    CZovODXStringTableBin table;
    EXPECT_THROW(ReadInto(table, bytes.Take()), CArchiveException);
    // Three bytes do not even fill the first 32-bit number.
    EXPECT_THROW(ReadInto(table, {0, 0, 0}), CArchiveException);
}

}  // namespace
