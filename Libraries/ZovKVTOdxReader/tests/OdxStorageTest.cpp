/*
 * Checks CZovODXStorage2 by writing model objects and values into memory files, comparing the
 * bytes with sequences built by hand, and reading them back through a second storage. Strings
 * enter the stream as U32 indexes into a table that lives outside the file, so a reading chapter
 * has to share the writer's table or get one filled in the matching order. Class ids in the stream
 * become objects through the test resolver. Write marks decide which elements a chapter contains,
 * and the OwnedArrayTest fixture supplies a parent with three children for those cases. Corrupt or
 * short input has to end in CArchiveException.
 */
#include "OdxTestElements.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"

#include "Zov/Collection/MapChild.h"
#include "Zov/Platform/ByteCodec.h"
#include "Zov/Storage/Testing/MemoryFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using OdxTest::CElement;
using OdxTest::CParent;
using Zov::Platform::ByteWriter;
using Zov::Pointer::CPtrOwn;
using Zov::Storage::CArchiveException;
using Zov::Storage::IStorable;
using Zov::Storage::Testing::CMemoryFile;

// One chapter: a file, the shared string table and an ODX storage over them.
struct StorageChapter {
    // The storage is given the addresses of the two members declared before it. That order
    // matters: file and resolver exist before the storage is built and outlive it on destruction.
    // The string table is borrowed and must outlive the chapter.
    explicit StorageChapter(CZovODXStringTableBin& strings, std::vector<uint8_t> bytes = {})
        : file(std::move(bytes)), storage(&file, &resolver, &strings) {}
    CMemoryFile file;
    OdxTest::CResolver resolver;
    CZovODXStorage2 storage;
};

// Write puts the class id in front of the object's own levels; the next test calls WriteObject and
// gets the levels alone.
TEST(OdxStorage, ElementIdLevelGoldenBytes) {
    CZovODXStringTableBin strings;
    StorageChapter out(strings);
    CElement element(u"SN", u"", u"ID_1", 5);
    out.storage.Write(static_cast<const IStorable*>(&element));

    ByteWriter expected;
    expected.U32(CElement::CLASS_ID);
    expected.U32(1);  // element-id level version
    // Indexes are handed out from 1 in order of first use, so "SN", "" and "ID_1" become 1, 2 and
    // 3. An empty string takes an index like any other text.
    expected.U32(1);  // short name "SN"
    expected.U32(2);  // long name ""
    expected.U32(3);  // ID "ID_1"
    expected.U32(5);  // numeric id
    expected.U32(1);  // base level version
    EXPECT_EQ(out.file.Bytes(), expected.Data());
    // The file holds nothing but the index 3; the text itself comes from the table.
    std::u16string text;
    ASSERT_TRUE(strings.GetString(3, text));
    EXPECT_EQ(text, u"ID_1");
}

TEST(OdxStorage, CategoryLevelGoldenBytesAndRoundTrip) {
    CZovODXStringTableBin strings;
    StorageChapter out(strings);
    OdxTest::CDocument doc;
    doc.setShortName(u"DLC");
    doc.setID(u"DLC");
    doc.setNumericId(0x01020304);
    doc.WriteObject(out.storage);

    // Levels run from the derived class to the base, each opening with its own version. Here that
    // makes seven U32 values, 28 bytes: two versions, three string indexes, the numeric id and the
    // base version.
    ByteWriter expected;
    expected.U32(1);  // category version
    expected.U32(1);  // element-id version
    // The ID repeats the short name, so it reuses index 1 instead of adding a third table entry.
    expected.U32(1); expected.U32(2); expected.U32(1);  // "DLC", "", "DLC"
    expected.U32(0x01020304);
    expected.U32(1);
    EXPECT_EQ(out.file.Bytes(), expected.Data());

    // The reading side gets the same table object, since the indexes 1 and 2 mean nothing without
    // it.
    StorageChapter in(strings, out.file.Bytes());
    OdxTest::CDocument back;
    back.ReadObject(in.storage);
    EXPECT_EQ(back.GetShortName(), u"DLC");
    EXPECT_EQ(back.GetID(), u"DLC");
    EXPECT_EQ(back.GetLongName(), u"");
    EXPECT_EQ(back.getNumericId(), 0x01020304u);
    // Ending exactly at the last byte shows that reader and writer agree on the length. One value
    // too many or too few would shift whatever follows in a larger stream.
    EXPECT_EQ(in.file.Position(), in.file.Bytes().size());
}

TEST(OdxStorage, VersionsAreIgnored) {
    CZovODXStringTableBin strings;
    // The bytes below are written by hand, so the table is filled first: "Name" gets index 1 and
    // "" gets index 2.
    strings.GetIndex(u"Name");
    strings.GetIndex(u"");
    ByteWriter bytes;
    bytes.U32(7);  // version 7 reads as version 1
    bytes.U32(1);
    bytes.U32(2);
    bytes.U32(1);
    bytes.U32(12);
    // The base level's version is 7 too, so both version fields of the element are covered.
    bytes.U32(7);
    StorageChapter in(strings, bytes.Take());
    // Each starting value differs from the one in the stream, so a field that was skipped would
    // show up below.
    CElement element(u"old", u"old long", u"OLD_ID", 1);
    element.ReadObject(in.storage);
    EXPECT_EQ(element.GetShortName(), u"Name");
    EXPECT_EQ(element.GetLongName(), u"");
    EXPECT_EQ(element.GetID(), u"Name");
    EXPECT_EQ(element.getNumericId(), 12u);
}

// A string index that the table does not hold (0 included) leaves the field as it was, and
// reading goes on in step behind it.
TEST(OdxStorage, StringIndexesOutsideTheTableLeaveTheFieldUnchanged) {
    CZovODXStringTableBin strings;
    strings.GetIndex(u"one");
    // The table holds index 1 alone. The three values cover the reserved 0, the first index past
    // the end and the largest U32.
    for (uint32_t index : {0u, 2u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(index);
        ByteWriter bytes;
        bytes.U32(index);
        // A valid index follows each bad one. The second read finds "one" only if the bad index
        // used up exactly its four bytes.
        bytes.U32(1);
        bytes.U32(index);
        bytes.U32(1);
        StorageChapter in(strings, bytes.Take());
        std::u16string text = u"kept";
        in.storage.ReadString(text);
        EXPECT_EQ(text, u"kept");
        std::u16string next;
        in.storage.ReadString(next);
        EXPECT_EQ(next, u"one");
        // The model's shared texts alike.
        CZovODXText shared(u"kept");
        in.storage.ReadString(shared);
        EXPECT_EQ(shared, u"kept");
        CZovODXText nextShared;
        in.storage.ReadString(nextShared);
        EXPECT_EQ(nextShared, u"one");
    }
    ByteWriter optional;
    // The tag announces a present string, but index 9 is outside the one-entry table.
    optional.U32(CZovODXStorage2::OWNED_STRING_TAG);
    optional.U32(9);
    StorageChapter in(strings, optional.Take());
    CPtrOwn<std::u16string> text;
    in.storage.ReadOptionalString(text);
    ASSERT_TRUE(text);  // created empty before the index is looked up
    EXPECT_EQ(*text, u"");

    // An element whose long name has index 0: the long name stays as constructed, the fields
    // behind it are read.
    ByteWriter element;
    // In order: version 1, short name 1 ("one"), long name 0, ID 1 ("one"), numeric id 3, base
    // version 1.
    element.U32(1); element.U32(1); element.U32(0); element.U32(1); element.U32(3); element.U32(1);
    StorageChapter in2(strings, element.Take());
    CElement e(u"", u"long", u"", 0);
    e.ReadObject(in2.storage);
    EXPECT_EQ(e.GetShortName(), u"one");
    EXPECT_EQ(e.GetLongName(), u"long");
    EXPECT_EQ(e.GetID(), u"one");
    EXPECT_EQ(e.getNumericId(), 3u);
    EXPECT_EQ(in2.file.Position(), in2.file.Bytes().size());

    // A storage without a string table resolves no index; writing would lose the string.
    OdxTest::CResolver resolver;
    // These four bytes are the index 1 in little-endian order, which would resolve if there were a
    // table.
    CMemoryFile file({1, 0, 0, 0});
    CZovODXStorage2 noTable(&file, &resolver, nullptr);
    std::u16string kept = u"kept";
    noTable.ReadString(kept);
    EXPECT_EQ(kept, u"kept");
    // Reading can keep the old value, but a write has no index to store. It raises
    // std::logic_error, not the archive exception, because the caller's setup is wrong and not the
    // data.
    EXPECT_THROW(noTable.WriteString(u"lost"), std::logic_error);
}

// With a null file both directions do nothing and raise no error, so objects keep the values they
// had.
TEST(OdxStorage, WithoutAFileNothingIsReadOrWritten) {
    CZovODXStringTableBin strings;
    OdxTest::CResolver resolver;
    CZovODXStorage2 storage(nullptr, &resolver, &strings);
    CElement element(u"keep", u"", u"KEEP", 3);
    element.WriteObject(storage);
    element.ReadObject(storage);
    EXPECT_EQ(element.GetShortName(), u"keep");
    EXPECT_EQ(element.getNumericId(), 3u);
    CPtrOwn<std::u16string> optional;
    // No tag arrives, so the owner stays empty. This differs from a tag with an unknown index,
    // which leaves an empty string behind.
    storage.ReadOptionalString(optional);
    EXPECT_FALSE(optional);
}

TEST(OdxStorage, ModelObjectsNeedAnOdxStorage) {
    CMemoryFile file;
    Zov::Storage::CStorage plain(&file, nullptr);
    CElement element;
    // A plain CStorage is refused with std::invalid_argument before the element writes through it;
    // model objects need the ODX storage type.
    EXPECT_THROW(element.WriteObject(plain), std::invalid_argument);
}

TEST(OdxStorage, OptionalOwnedString) {
    CZovODXStringTableBin strings;
    // Puts "s1" to "s7" at the indexes 1 to 7, so the expected index 7 cannot be mistaken for the
    // tag 5 written before it.
    for (int i = 1; i <= 7; ++i) strings.GetIndex(u"s" + std::u16string(1, char16_t(u'0' + i)));
    StorageChapter out(strings);
    out.storage.WriteOptionalString(CPtrOwn<std::u16string>());
    out.storage.WriteOptionalString(CPtrOwn<std::u16string>(new std::u16string(u"s7")));
    out.storage.WriteOptionalString(CPtrOwn<std::u16string>(new std::u16string()));
    ByteWriter expected;
    // An absent string takes a single U32 of 0; a present one takes two, the tag and the table
    // index.
    expected.U32(0);
    expected.U32(5); expected.U32(7);
    expected.U32(5); expected.U32(8);  // the empty string gets an index of its own
    EXPECT_EQ(out.file.Bytes(), expected.Data());

    StorageChapter in(strings, out.file.Bytes());
    CPtrOwn<std::u16string> absent, present, empty;
    in.storage.ReadOptionalString(absent);
    in.storage.ReadOptionalString(present);
    in.storage.ReadOptionalString(empty);
    EXPECT_FALSE(absent);
    ASSERT_TRUE(present);
    EXPECT_EQ(*present, u"s7");
    ASSERT_TRUE(empty);  // present and empty differs from absent
    EXPECT_EQ(*empty, u"");
}

TEST(OdxStorage, NumericIdListAndReferenceArray) {
    CZovODXStringTableBin strings;
    StorageChapter out(strings);
    CZovODXStorage2::IdList ids;
    ids.AddTail(4);
    // A 0 within the list is an ordinary entry and does not end it.
    ids.AddTail(0);
    ids.AddTail(9);
    out.storage.WriteIdList(ids);
    CElement a(u"a", u"", u"A", 11), b(u"b", u"", u"B", 12);
    Zov::Collection::CArray<Zov::Pointer::CPtrUse<CElement>> refs;
    refs.Add(&a);
    // A null reference keeps its place in the array and is written as the id 0.
    refs.Add(nullptr);
    refs.Add(&b);
    out.storage.WriteRefArray(refs);

    ByteWriter expected;
    // Both forms share one layout, a U64 count followed by U32 ids, here 8 + 3 * 4 = 20 bytes
    // each. That is why references written from pointers can be read back as plain numeric ids.
    expected.U64(3); expected.U32(4); expected.U32(0); expected.U32(9);
    expected.U64(3); expected.U32(11); expected.U32(0); expected.U32(12);
    EXPECT_EQ(out.file.Bytes(), expected.Data());

    StorageChapter in(strings, out.file.Bytes());
    CZovODXStorage2::IdList backList;
    backList.AddTail(77);  // emptied first
    CZovODXStorage2::IdArray backArray;
    in.storage.ReadIdList(backList);
    in.storage.ReadIdArray(backArray);
    EXPECT_EQ(std::vector<uint32_t>(backList.begin(), backList.end()), (std::vector<uint32_t>{4, 0, 9}));
    EXPECT_EQ(std::vector<uint32_t>(backArray.begin(), backArray.end()), (std::vector<uint32_t>{11, 0, 12}));
    EXPECT_EQ(backArray.GetSegmentSize(), 3);  // a loaded array sits in one segment
}

TEST(OdxStorage, StringKeyedFlagMap) {
    using FlagMap = Zov::Collection::CHashTable<std::u16string, const std::u16string&, bool, bool, 5>;
    CZovODXStringTableBin strings;
    StorageChapter out(strings);
    FlagMap map(23);
    map.SetAt(u"ON", true);
    map.SetAt(u"OFF", false);
    out.storage.WriteStringFlagMap(map);
    // The count takes 8 bytes and each entry 5, a U32 key index and a one-byte flag, so two
    // entries make 18. The size is compared instead of the bytes because the order of entries is
    // up to the hash table.
    ASSERT_EQ(out.file.Bytes().size(), 8u + 2 * 5);

    StorageChapter in(strings, out.file.Bytes());
    FlagMap back(23);
    // The read has to empty the map first; otherwise this key would survive and the count would be
    // 3.
    back.SetAt(u"stale", true);
    in.storage.ReadStringFlagMap(back);
    EXPECT_EQ(back.GetCount(), 2);
    EXPECT_FALSE(back.Contains(std::u16string_view(u"stale")));
    EXPECT_TRUE(*back.Find(std::u16string_view(u"ON")));
    EXPECT_FALSE(*back.Find(std::u16string_view(u"OFF")));

    // A key index that the table does not hold gives an empty key; the entry behind it is read.
    ByteWriter unknown;
    // Two entries: unknown index 1234 with flag 1, then index 1 with flag 0. The checks below need
    // index 1 to be "ON", the first key the map wrote, and its flag turns from true to false.
    unknown.U64(2); unknown.U32(1234); unknown.U8(1); unknown.U32(1); unknown.U8(0);
    StorageChapter in2(strings, unknown.Take());
    in2.storage.ReadStringFlagMap(back);
    EXPECT_EQ(back.GetCount(), 2);
    ASSERT_TRUE(back.Contains(std::u16string_view(u"")));
    EXPECT_TRUE(*back.Find(std::u16string_view(u"")));
    EXPECT_FALSE(*back.Find(std::u16string_view(u"ON")));
}

// Counts read from the stream are checked before anything is allocated, with and without a file
// that knows its end.
TEST(OdxStorage, CorruptCountsRaiseTheArchiveException) {
    // The data holds 8 bytes behind the count. Three entries of at least 4 bytes need 12, so the
    // first case fails on the remaining length. 0x80000000 is one more than a signed 32-bit count
    // can hold, and the last two cases are negative 32-bit values widened to 64 bits.
    struct Case {
        const char* what;
        uint64_t count;
        bool reportRemaining;
    } cases[] = {
        {"count beyond the remaining bytes", 3, true},
        {"count beyond a 32-bit collection", 0x80000000ull, false},
        {"negative 32-bit count extended", 0xFFFFFFFFFFFFFFFFull, true},
        {"negative 32-bit count, unknown end", 0xFFFFFFFF80000000ull, false},
    };
    for (const Case& c : cases) {
        ByteWriter bytes;
        bytes.U64(c.count);
        bytes.U32(0);
        bytes.U32(0);  // room for two 4-byte entries
        CZovODXStringTableBin strings;
        // Each read gets a fresh chapter over the same bytes, because a failed read leaves the
        // position behind the count.
        auto read = [&](auto&& op) {
            StorageChapter in(strings, bytes.Data());
            // When the file does not report what remains, the limit of the 32-bit collection is
            // the check that has to catch the count.
            in.file.SetReportRemaining(c.reportRemaining);
            op(in.storage);
        };
        EXPECT_THROW(read([](CZovODXStorage2& s) { CZovODXStorage2::IdList v; s.ReadIdList(v); }), CArchiveException)
            << c.what;
        EXPECT_THROW(read([](CZovODXStorage2& s) { CZovODXStorage2::IdArray v; s.ReadIdArray(v); }), CArchiveException)
            << c.what;
        EXPECT_THROW(read([](CZovODXStorage2& s) { CParent::Array v; s.ReadOwnedArraySingle(v); }), CArchiveException)
            << c.what;
        EXPECT_THROW(read([](CZovODXStorage2& s) {
                         CParent::Array slots, present;
                         s.ReadOwnedArrayPair(slots, present);
                     }),
                     CArchiveException)
            << c.what;
    }
}

TEST(OdxStorage, ShortDataRaisesTheArchiveException) {
    CZovODXStringTableBin strings;
    // Three bytes are too few for the U32 version that opens the element.
    StorageChapter in(strings, {1, 0, 0});
    CElement element;
    EXPECT_THROW(element.ReadObject(in.storage), CArchiveException);

    // A count that fits but entries that stop early, with an unknown end of data.
    ByteWriter bytes;
    bytes.U64(1000);
    bytes.U32(CElement::CLASS_ID);
    StorageChapter in2(strings, bytes.Take());
    // With a known end, 1000 entries would be refused at the count, as 4 bytes are left. Here the
    // count passes, and the error comes from the first element, whose class id is present but
    // whose body is missing.
    in2.file.SetReportRemaining(false);
    CParent::Array array;
    EXPECT_THROW(in2.storage.ReadOwnedArraySingle(array), CArchiveException);
}

// A parent whose middle child the write marks do not admit, read back in the pair form.
class OwnedArrayTest : public ::testing::Test {
protected:
    // Builds children "c1" to "c3" with the numeric ids 100 to 102 and gives them to the parent's
    // slots.
    void SetUp() override {
        for (uint32_t i = 0; i < 3; ++i) {
            auto* child = new CElement(u"c" + std::u16string(1, char16_t(u'1' + i)), u"", u"", 100 + i);
            children[i] = child;
            parent.slots.Add(CPtrOwn<CZovODXElementId>(child));
        }
        parent.setID(u"PARENT");
        parent.setNumericId(1);
    }
    // Writes an empty owner and then the parent, so a reader has to consume the leading 0 first.
    // As soon as one mark is set, unmarked objects count as not admitted, so the middle child
    // drops out unless markMiddle is true.
    std::vector<uint8_t> WriteParent(bool markMiddle) {
        StorageChapter out(strings);
        out.storage.SetMark(&parent, 1);
        out.storage.SetMark(children[0], 1);
        out.storage.SetMark(children[2], 0);
        if (markMiddle) out.storage.SetMark(children[1], 1);
        out.storage.WriteOwned(CPtrOwn<CParent>());  // an empty owner is the class id 0
        out.storage.Write(static_cast<const IStorable*>(&parent));
        return out.file.Bytes();
    }
    // Shared by all chapters of one test, so a second WriteParent reuses the indexes that the
    // first one assigned.
    CZovODXStringTableBin strings;
    CParent parent;
    // Borrowed pointers for setting marks; the slots of the parent own the children.
    CElement* children[3] = {};
};

TEST_F(OwnedArrayTest, UnadmittedElementsAreWrittenAsNull) {
    const std::vector<uint8_t> bytes = WriteParent(false);
    ByteWriter expected;
    expected.U32(0);  // the empty owner
    expected.U32(CParent::CLASS_ID);
    expected.U32(1);  // version
    expected.U8(1);  // registration: marked 1
    // The count covers all three slots, including the one written as null, so positions survive
    // the round trip.
    expected.U64(3);
    expected.U32(CElement::CLASS_ID);
    expected.U32(1); expected.U32(1); expected.U32(2); expected.U32(2); expected.U32(100); expected.U32(1);
    expected.U32(0);  // the middle child is not admitted
    expected.U32(CElement::CLASS_ID);  // flag 0 still admits
    // "c3" gets index 3 because the middle child was not written and its name "c2" never reached
    // the table.
    expected.U32(1); expected.U32(3); expected.U32(2); expected.U32(2); expected.U32(102); expected.U32(1);
    expected.U32(0);  // no single child
    // The parent's element-id level comes last: version, "" twice as index 2, "PARENT" as index 4,
    // numeric id 1 and the base version.
    expected.U32(1); expected.U32(2); expected.U32(2); expected.U32(4); expected.U32(1); expected.U32(1);
    EXPECT_EQ(bytes, expected.Data());
}

TEST_F(OwnedArrayTest, PairFormKeepsSlotsAndALaterChapterFillsThemInPlace) {
    const std::vector<uint8_t> first = WriteParent(false);
    const std::vector<uint8_t> second = WriteParent(true);

    StorageChapter in(strings, first);
    CPtrOwn<CParent> none;
    in.storage.ReadOwned(none);
    EXPECT_FALSE(none);
    CPtrOwn<CParent> back;
    in.storage.ReadOwned(back);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->slots.GetCount(), 3);
    EXPECT_FALSE(back->slots[1]);
    // The slots hold c1, null and c3, while present lists the existing children without gaps. So
    // present[1] is the child of slot 2.
    ASSERT_EQ(back->present.GetCount(), 2);
    EXPECT_EQ(back->present[1]->GetShortName(), u"c3");
    EXPECT_EQ(back->GetID(), u"PARENT");
    // An object is recorded once its body has been read, which puts owned children ahead of their
    // owner.
    EXPECT_EQ(in.storage.GetReadObjects().GetCount(), 3);  // two children, then the parent
    EXPECT_EQ(in.storage.GetReadObjects().GetTail().Get(), back.Get());
    ASSERT_EQ(in.storage.GetRegisteredElements().GetCount(), 1);
    EXPECT_EQ(in.storage.GetRegisteredElements().GetHead(), back.Get());

    CZovODXElementId* firstChild = back->slots[0].Get();
    StorageChapter in2(strings, second);
    in2.storage.ReadOwned(none);
    // The owner is already filled and the class id matches, so the data is read into the existing
    // object instead of a new one.
    in2.storage.ReadOwned(back);  // the same parent object reads the further chapter
    ASSERT_EQ(back->slots.GetCount(), 3);
    EXPECT_EQ(back->slots[0].Get(), firstChild);  // kept in place, re-read
    ASSERT_TRUE(back->slots[1]);
    EXPECT_EQ(back->slots[1]->GetShortName(), u"c2");
    // Three and not five: the list is built anew from the slots and not appended to.
    EXPECT_EQ(back->present.GetCount(), 3);
}

TEST_F(OwnedArrayTest, SingleFormKeepsEmptyEntries) {
    StorageChapter out(strings);
    out.storage.SetMark(children[0], 1);
    out.storage.SetMark(children[2], 1);
    out.storage.WriteOwnedArray(parent.slots, true);

    StorageChapter in(strings, out.file.Bytes());
    CParent::Array back;
    back.Add(CPtrOwn<CZovODXElementId>(new CElement()));  // emptied first
    // Unlike the pair form, this one replaces the old content and keeps gaps as empty entries in
    // the one array.
    in.storage.ReadOwnedArraySingle(back);
    ASSERT_EQ(back.GetCount(), 3);
    EXPECT_TRUE(back[0]);
    EXPECT_FALSE(back[1]);
    EXPECT_EQ(back[2]->getNumericId(), 102u);
}

TEST_F(OwnedArrayTest, ObjectsOfAnotherClassOrUnknownIdsAreCorruptData) {
    ByteWriter bytes;
    // The resolver can create this class, but the result does not fit a slot for CZovODXElementId,
    // so it must not end up there.
    bytes.U32(OdxTest::CPlainReferrer::CLASS_ID);  // resolvable, but not an element
    bytes.U32(0xABCDEF);  // unknown to the resolver
    StorageChapter in(strings, bytes.Take());
    CPtrOwn<CZovODXElementId> slot;
    EXPECT_THROW(in.storage.ReadOwned(slot), CArchiveException);
    EXPECT_FALSE(slot);
    EXPECT_THROW(in.storage.ReadOwned(slot), CArchiveException);
    EXPECT_FALSE(slot);
    // Objects that were refused are not recorded as read.
    EXPECT_EQ(in.storage.GetReadObjects().GetCount(), 0);
    EXPECT_EQ(in.file.Position(), 8u);  // nothing of the bodies was read
}

TEST_F(OwnedArrayTest, AClassIdThatDiffersFromTheObjectInTheSlotIsCorruptData) {
    ByteWriter bytes;
    // The slot's type would accept either class. What counts is the object already there, a
    // CElement, which must not read another class's body.
    bytes.U32(OdxTest::COtherElement::CLASS_ID);
    StorageChapter in(strings, bytes.Take());
    CPtrOwn<CZovODXElementId> slot(new CElement());
    CZovODXElementId* before = slot.Get();
    EXPECT_THROW(in.storage.ReadOwned(slot), CArchiveException);
    EXPECT_EQ(slot.Get(), before);
}

// Follows the marks of two elements through their states: no marks at all, a mark of 0, a mark of
// 1, removed and cleared.
TEST(OdxStorage, WriteMarks) {
    CZovODXStringTableBin strings;
    StorageChapter out(strings);
    CElement x, y;
    CZovODXBase* xAsBase = &x;
    EXPECT_TRUE(out.storage.IsAdmitted(&x));  // no marks at all
    out.storage.WriteRegister(&x);

    out.storage.SetMark(xAsBase, 0);  // keyed by the complete object, whichever base is given
    EXPECT_TRUE(out.storage.IsAdmitted(&x));
    // y has no mark while x has one, and that alone shuts y out.
    EXPECT_FALSE(out.storage.IsAdmitted(&y));
    EXPECT_EQ(out.storage.GetMark(static_cast<IZovODXShortNameContainer*>(&x)), 0);
    out.storage.WriteRegister(&x);
    out.storage.WriteRegister(&y);

    out.storage.SetMarkIfUnset(&x, 1);  // 0 counts as unset
    EXPECT_EQ(out.storage.GetMark(&x), 1);
    out.storage.SetMarkIfUnset(&x, 0);
    EXPECT_EQ(out.storage.GetMark(&x), 1);
    // Even a mark of 0 admits y; admission depends on having a mark, not on its value.
    out.storage.SetMarkIfUnset(&y, 0);
    EXPECT_TRUE(out.storage.IsAdmitted(&y));
    out.storage.WriteRegister(&x);

    // x is still marked, so y falls back to not admitted. Once all marks are cleared, everything
    // is admitted again.
    EXPECT_TRUE(out.storage.RemoveMark(&y));
    EXPECT_FALSE(out.storage.IsAdmitted(&y));
    out.storage.ClearMarks();
    EXPECT_FALSE(out.storage.HasMarks());
    EXPECT_TRUE(out.storage.IsAdmitted(&y));
    // One byte per WriteRegister call: 1 for x without any marks, 0 for x marked 0, 0 for the
    // unmarked y, 1 for x after its mark was raised.
    EXPECT_EQ(out.file.Bytes(), (std::vector<uint8_t>{1, 0, 0, 1}));
}

TEST(OdxStorage, ReferenceMapWritesAdmittedTargetsOnly) {
    CZovODXStringTableBin strings;
    StorageChapter out(strings);
    CElement a(u"a", u"", u"A", 21), b(u"b", u"", u"B", 22);
    Zov::Collection::CMapIdChild<CElement> map(1);  // one bucket: insertion order
    map.SetAt(a.GetID(), &a);
    map.SetAt(b.GetID(), &b);
    out.storage.WriteRefMap(map);
    // Marking b shuts out a. The count must then be 1, so it has to be worked out from the
    // admitted targets and not taken from the map's size.
    out.storage.SetMark(&b, 0);
    out.storage.WriteRefMap(map);
    ByteWriter expected;
    // The map's string keys are not written; the targets' numeric ids stand for the entries.
    expected.U64(2); expected.U32(21); expected.U32(22);
    expected.U64(1); expected.U32(22);
    EXPECT_EQ(out.file.Bytes(), expected.Data());
}

}  // namespace

namespace {

// A stream of parents each owning the next one: a hostile container cannot exhaust the stack.
TEST(OdxStorage, DeepNestingIsCorruptData) {
    CZovODXStringTableBin strings;
    ByteWriter bytes;
    // One level more than the limit, each 17 bytes long: 4 for the class id, 4 for the version, 1
    // for the flag and 8 for the count. Every level is read from within the one above, so depth
    // costs stack.
    for (int i = 0; i < CZovODXStorage2::MAX_OBJECT_DEPTH + 1; ++i) {
        bytes.U32(CParent::CLASS_ID);
        bytes.U32(1);  // version
        bytes.U8(0);  // registration
        bytes.U64(1);  // one slot, holding the next parent
    }
    StorageChapter in(strings, bytes.Take());
    CPtrOwn<CParent> root;
    EXPECT_THROW(in.storage.ReadOwned(root), CArchiveException);

    // Nesting within the limit reads.
    auto* middle = new CParent();
    middle->slots.Add(CPtrOwn<CZovODXElementId>(new CElement(u"leaf", u"", u"", 3)));
    CPtrOwn<CParent> outer(new CParent());
    // Ownership of middle passes to the outer parent here.
    outer->slots.Add(CPtrOwn<CZovODXElementId>(middle));
    StorageChapter out(strings);
    out.storage.WriteOwned(outer);
    StorageChapter back(strings, out.file.Bytes());
    CPtrOwn<CParent> read;
    back.storage.ReadOwned(read);
    ASSERT_TRUE(read);
    // The array is typed for CZovODXElementId, so the cast is needed to reach the inner parent's
    // own children.
    auto* readMiddle = dynamic_cast<CParent*>(read->present[0].Get());
    ASSERT_NE(readMiddle, nullptr);
    EXPECT_EQ(readMiddle->present[0]->GetShortName(), u"leaf");
}

}  // namespace
