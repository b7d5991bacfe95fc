/*
 * Pins down the byte format of the object stream and its behaviour on damaged data, missing parts
 * and failing files. Most tests write through a CStorage into a CMemoryFile, compare the raw bytes
 * and read them back through the same storage; others plant bytes by hand. Writes append while
 * reads advance a position of their own, so a test can write and then read without rewinding.
 * Objects read back are new allocations that each test has to free.
 */
#include "StorableSamples.h"

#include "Zov/Storage/Storage.h"
#include "Zov/Storage/Testing/MemoryFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace Zov::Storage;
using namespace Zov::Storage::Samples;
using Zov::Storage::Testing::CMemoryFile;
using Bytes = std::vector<uint8_t>;

namespace {
// Stored as its 32-bit underlying integer, so Blue, which is -2, becomes FE FF FF FF.
enum class EColour : int32_t { Red = 1, Blue = -2 };

class StorageTest : public ::testing::Test {
protected:
    // The storage holds pointers to the file and the resolver, so it is declared after them and
    // destroyed first.
    CMemoryFile file;
    CResolver resolver;
    CStorage storage{&file, &resolver};
};
}  // namespace

TEST_F(StorageTest, PlainValuesAreLittleEndianBytes) {
    storage.Write(uint8_t(0xAB));
    storage.Write(true);
    storage.Write(char16_t(0x20AC));
    storage.Write(int32_t(-2));
    storage.Write(uint64_t(0x0102030405060708ULL));
    storage.Write(1.5);
    storage.Write(EColour::Blue);
    // The values take 1, 1, 2, 4, 8, 8 and 4 bytes, 28 in all. As a double, 1.5 is
    // 0x3FF8000000000000, so only its last two bytes differ from zero.
    const Bytes expected = {0xAB, 0x01, 0xAC, 0x20, 0xFE, 0xFF, 0xFF, 0xFF, 0x08, 0x07, 0x06, 0x05, 0x04,
                            0x03, 0x02, 0x01, 0,    0,    0,    0,    0,    0,    0xF8, 0x3F, 0xFE, 0xFF,
                            0xFF, 0xFF};
    EXPECT_EQ(file.Bytes(), expected);
    EXPECT_FALSE(storage.HasWriteFailed());

    uint8_t u8 = 0;
    bool flag = false;
    char16_t unit = 0;
    int32_t i32 = 0;
    uint64_t u64 = 0;
    double d = 0;
    EColour colour = EColour::Red;
    storage.Read(u8);
    storage.Read(flag);
    storage.Read(unit);
    storage.Read(i32);
    storage.Read(u64);
    storage.Read(d);
    storage.Read(colour);
    EXPECT_EQ(u8, 0xAB);
    EXPECT_TRUE(flag);
    EXPECT_EQ(unit, 0x20AC);
    EXPECT_EQ(i32, -2);
    EXPECT_EQ(u64, 0x0102030405060708ULL);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(colour, EColour::Blue);
    // Counts the last transfer alone, here the 4 bytes of the enum.
    EXPECT_EQ(storage.GetLastReadCount(), 4u);
}

TEST_F(StorageTest, AnyNonZeroByteReadsAsTrue) {
    // A flag is written as 1, but 2 has to read as true as well.
    file.Bytes() = {0x02, 0x00};
    bool a = false, b = true;
    storage.Read(a);
    storage.Read(b);
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);
}

TEST_F(StorageTest, StringsAreCountedUtf16LE) {
    storage.Write(std::u16string());
    storage.Write(std::u16string(u"A\u20AC"));
    // The empty string is just its zero count. The second one counts units, not bytes: 2, followed
    // by 41 00 and AC 20.
    EXPECT_EQ(file.Bytes(), (Bytes{0, 0, 0, 0, 0x02, 0, 0, 0, 0x41, 0x00, 0xAC, 0x20}));

    // a starts with text to show that a count of zero clears it.
    std::u16string a = u"preset", b;
    storage.Read(a);
    storage.Read(b);
    EXPECT_EQ(a, u"");
    EXPECT_EQ(b, u"A\u20AC");
}

TEST_F(StorageTest, LongStringsRoundTrip) {
    std::u16string text;
    // The values run from 0x30 to 0xD02F and then start over, so they stay below the surrogate
    // range.
    for (int i = 0; i < 70000; ++i) text.push_back(char16_t(0x30 + i % 0xD000));
    storage.Write(text);
    ASSERT_EQ(file.Bytes().size(), 4 + text.size() * 2);
    // 70000 is 0x11170, so the three low bytes of the count hold all of it.
    EXPECT_EQ(file.Bytes()[0] | file.Bytes()[1] << 8 | file.Bytes()[2] << 16, 70000);
    // Unit 300 has the value 0x15C; its low byte, 0x5C, comes first.
    EXPECT_EQ(file.Bytes()[4 + 2 * 300], uint8_t(0x30 + 300));
    // With the size known the text arrives in one read. Without it three chunks are needed, which
    // checks that they join up without a gap.
    for (bool report : {true, false}) {
        file.Rewind();
        file.SetReportRemaining(report);
        std::u16string back;
        storage.Read(back);
        EXPECT_EQ(back, text);
    }
}

TEST_F(StorageTest, NegativeStringCountReadsAsEmptyAndConsumesOnlyTheCount) {
    // The first four bytes are -1 as a count, the next four a separate number 7 that must not be
    // taken for text.
    file.Bytes() = {0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00};
    std::u16string text = u"x";
    storage.Read(text);
    EXPECT_EQ(text, u"");
    EXPECT_EQ(file.Position(), 4u);
    int32_t next = 0;
    storage.Read(next);
    EXPECT_EQ(next, 7);
}

TEST_F(StorageTest, ObjectsAreTaggedWithTheirClassId) {
    CPoint point(-2, 1.5, u"P");
    storage.Write(&point);
    storage.Write(static_cast<const IStorable*>(nullptr));
    // The point takes 4 bytes of class id, 4 for x, 8 for y, 4 for the name count and 2 for its
    // one unit. The last four zeros are the whole null object.
    const Bytes expected = {0x11, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F,
                            0x01, 0, 0, 0, 0x50, 0x00, 0, 0, 0, 0};
    EXPECT_EQ(file.Bytes(), expected);

    IStorable* read = nullptr;
    storage.Read(read);
    // Takes ownership before the assertions, so a failing one does not leak the object.
    std::unique_ptr<IStorable> owned(read);
    auto* back = dynamic_cast<CPoint*>(read);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->x, -2);
    EXPECT_EQ(back->y, 1.5);
    EXPECT_EQ(back->name, u"P");
    EXPECT_EQ(resolver.calls, 1);

    // The pointer starts out set, to show that a null tag really overwrites it.
    CPoint preset;
    IStorable* none = &preset;
    storage.Read(none);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(resolver.calls, 1);  // null needs no resolver
}

TEST_F(StorageTest, CollectionsWriteCountThenElements) {
    CPoint point(1, 0, u"");
    CStorage::StringArray strings = {u"A", u""};
    CStorage::StringList list = {u"B"};
    CStorage::ObjectList objects;
    objects.AddTail(&point);
    objects.AddTail(nullptr);
    CStorage::ObjectArray array = {nullptr};
    storage.Write(strings);
    storage.Write(list);
    storage.Write(objects);
    storage.Write(array);
    // In the object list the point takes 20 bytes, as its empty name is only a count, and the null
    // after it takes 4.
    const Bytes expected = {
        2, 0, 0, 0, 1, 0, 0, 0, 0x41, 0, 0, 0, 0, 0,  // string array
        1, 0, 0, 0, 1, 0, 0, 0, 0x42, 0,  // string list
        2, 0, 0, 0, 0x11, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // object list
        1, 0, 0, 0, 0, 0, 0, 0,  // object array
    };
    EXPECT_EQ(file.Bytes(), expected);

    // The targets start with other contents, to show that reading replaces elements and does not
    // append to them.
    CStorage::StringArray strings2 = {u"old", u"old", u"old"};
    CStorage::StringList list2 = {u"old"};
    CStorage::ObjectList objects2;
    objects2.AddTail(&point);  // not owned: emptied without deleting
    // These pointers lead to a local object, so clearing the array must not delete them.
    CStorage::ObjectArray array2 = {&point, &point};
    storage.Read(strings2);
    storage.Read(list2);
    storage.Read(objects2);
    storage.Read(array2);
    EXPECT_EQ(strings2, strings);
    EXPECT_EQ(list2, list);
    ASSERT_EQ(objects2.GetCount(), 2);
    // The list holds plain pointers, so the test takes over the new point to free it.
    std::unique_ptr<IStorable> first(objects2.GetHead());
    EXPECT_EQ(dynamic_cast<CPoint*>(first.get())->x, 1);
    EXPECT_EQ(objects2.GetTail(), nullptr);
    EXPECT_EQ(array2, CStorage::ObjectArray{nullptr});
}

TEST_F(StorageTest, NestedObjectsRoundTrip) {
    auto group = std::make_unique<CGroup>();
    group->title = u"G";
    // The null member and the empty inner group check that a reader stays in step after elements
    // with little or no body.
    group->members = {new CPoint(3, 2.0, u"three"), nullptr, new CGroup};
    storage.Write(group.get());
    IStorable* read = nullptr;
    storage.Read(read);
    std::unique_ptr<IStorable> owned(read);
    auto* back = dynamic_cast<CGroup*>(read);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->members.size(), 3u);
    EXPECT_EQ(dynamic_cast<CPoint*>(back->members[0])->name, u"three");
    EXPECT_EQ(back->members[1], nullptr);
    EXPECT_NE(dynamic_cast<CGroup*>(back->members[2]), nullptr);
    // Everything written was consumed, so reading and writing agree on the layout at both levels.
    EXPECT_EQ(file.Position(), file.Bytes().size());
}

TEST(Storage, WithoutFileEveryCallDoesNothing) {
    CResolver resolver;
    CStorage storage(nullptr, &resolver);
    CPoint point;
    storage.Write(int32_t(5));
    storage.Write(&point);
    storage.Write(std::u16string(u"x"));
    // Each target starts with a value that would show a change; without a file nothing may be
    // cleared or overwritten.
    int32_t count = 42;
    std::u16string text = u"kept";
    IStorable* object = &point;
    CStorage::StringArray strings = {u"kept"};
    storage.Read(count);
    storage.Read(text);
    storage.Read(object);
    storage.Read(strings);
    EXPECT_EQ(count, 42);
    EXPECT_EQ(text, u"kept");
    EXPECT_EQ(object, &point);
    EXPECT_EQ(strings.size(), 1u);
    EXPECT_EQ(resolver.calls, 0);
    EXPECT_FALSE(storage.HasWriteFailed());
}

TEST(Storage, WithoutResolverTheObjectIsLeftAndOnlyTheTagIsRead) {
    CMemoryFile file(Bytes{0x11, 0, 0, 0, 9, 0, 0, 0});
    CStorage storage(&file, nullptr);
    CPoint preset;
    IStorable* object = &preset;
    storage.Read(object);
    EXPECT_EQ(object, &preset);
    // The class id is read before the resolver is looked at, so 4 bytes are gone and the body is
    // still there.
    EXPECT_EQ(file.Position(), 4u);
}

TEST_F(StorageTest, UnknownClassIdGivesNullAndLeavesTheBodyUnread) {
    file.Bytes() = {0x99, 0, 0, 0, 9, 0, 0, 0};
    CPoint preset;
    IStorable* object = &preset;
    storage.Read(object);
    EXPECT_EQ(object, nullptr);
    int32_t next = 0;
    // The stream stands right behind the tag, so the unread body comes out as the next number.
    storage.Read(next);
    EXPECT_EQ(next, 9);
}

TEST_F(StorageTest, ShortReadsRaiseEndOfFileAndLeaveTargetsAlone) {
    // Three bytes are one short of an int32_t.
    file.Bytes() = {1, 2, 3};
    int32_t value = 7;
    try {
        storage.Read(value);
        FAIL() << "no exception";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.GetCause(), CArchiveException::endOfFile);
    }
    // The file did deliver three bytes, so the unchanged value shows that a partial number is not
    // passed on.
    EXPECT_EQ(value, 7);

    // A collection count that cannot be read leaves the collection untouched.
    file.Rewind();
    CStorage::StringList list = {u"kept"};
    EXPECT_THROW(storage.Read(list), CArchiveException);
    EXPECT_EQ(list.size(), 1u);
}

// A file that refuses a read (an I/O error) ends the object with the same exception as the end of
// the data: cause end of file, target untouched.
TEST(Storage, ARefusedReadRaisesEndOfFile) {
    class CRefusingFile : public CMemoryFile {
    public:
        using CMemoryFile::CMemoryFile;
        // Delivers the bytes and still reports failure, so the exception has to come from the
        // returned false and not from a short count.
        bool Read(void* target, uint32_t count, uint32_t& read) override {
            CMemoryFile::Read(target, count, read);
            return false;
        }
    };
    // Runs one read on a fresh refusing file and returns the cause of the exception, or -1 when
    // none was thrown.
    const auto causeOf = [](const auto& read) {
        CRefusingFile refusing(Bytes(16, 1));
        CStorage s(&refusing, nullptr);
        try {
            read(s);
        } catch (const CArchiveException& e) {
            return int(e.GetCause());
        }
        return -1;
    };
    int32_t value = 7;
    EXPECT_EQ(causeOf([&](CStorage& s) { s.Read(value); }), int(CArchiveException::endOfFile));
    EXPECT_EQ(value, 7);
    uint8_t bytes[4] = {};
    EXPECT_EQ(causeOf([&](CStorage& s) { s.ReadBytes(bytes, 4); }), int(CArchiveException::endOfFile));
    std::u16string text = u"kept";
    EXPECT_EQ(causeOf([&](CStorage& s) { s.Read(text); }), int(CArchiveException::endOfFile));
    // The read fails at the count already, before any text is fetched.
    EXPECT_EQ(text, u"kept");
}

// Counts taken from the data are checked against what remains before anything is allocated;
// a file that cannot tell what remains still stops at the real end of data.
TEST_F(StorageTest, HostileCountsRaiseInsteadOfAllocating) {
    struct Case {
        const char* what;
        Bytes bytes;
        int kind;  // 0 string, 1 string array, 2 string list, 3 object list, 4 object array
    };
    // FF FF FF 7F is 2147483647, the largest positive count. The string that is one unit short
    // announces 2 units and brings only one.
    const Case cases[] = {
        {"huge string", {0xFF, 0xFF, 0xFF, 0x7F, 0x41, 0x00}, 0},
        {"string one unit short", {0x02, 0, 0, 0, 0x41, 0x00}, 0},
        {"huge string array", {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, 1},
        {"huge string list", {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, 2},
        {"huge object list", {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, 3},
        {"huge object array", {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0}, 4},
        {"array of huge strings", {0x01, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}, 1},
        {"group with huge member count", {0x21, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}, 4},
    };
    for (const Case& c : cases) {
        // With the size known the count check itself throws. With it unknown, reading starts and
        // the missing bytes end it.
        for (bool report : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (report ? " (size known)" : " (size unknown)"));
            CMemoryFile hostile(c.bytes);
            hostile.SetReportRemaining(report);
            CStorage s(&hostile, &resolver);
            std::u16string text;
            CStorage::StringArray strings;
            CStorage::StringList list;
            CStorage::ObjectList objects;
            CStorage::ObjectArray array;
            switch (c.kind) {
                case 0: EXPECT_THROW(s.Read(text), CArchiveException); break;
                case 1: EXPECT_THROW(s.Read(strings), CArchiveException); break;
                case 2: EXPECT_THROW(s.Read(list), CArchiveException); break;
                case 3: EXPECT_THROW(s.Read(objects), CArchiveException); break;
                case 4: {
                    // The group case nests the huge count one level down.
                    if (c.bytes[0] == 0x21) {
                        IStorable* object = nullptr;
                        EXPECT_THROW(s.Read(object), CArchiveException);
                        delete object;  // the caller owns a partly read object
                    } else {
                        EXPECT_THROW(s.Read(array), CArchiveException);
                    }
                    break;
                }
            }
            // Elements stay in the collection after an exception. In the size-unknown pass the
            // four zero bytes give one null, and the slot of the failed read is null too.
            for (IStorable* o : objects) delete o;
            for (IStorable* o : array) delete o;
            // At most two elements were added before the data ended, so a small capacity proves
            // that nothing was reserved from the announced count.
            EXPECT_LE(strings.capacity(), 4u);
            EXPECT_LE(array.capacity(), 4u);
        }
    }
}

TEST_F(StorageTest, ShortWritesAreRemembered) {
    // Room for the first number and half of the second.
    file.SetCapacity(6);
    storage.Write(int32_t(1));
    EXPECT_FALSE(storage.HasWriteFailed());
    storage.Write(int32_t(2));  // only 2 of 4 bytes fit
    EXPECT_TRUE(storage.HasWriteFailed());
    EXPECT_EQ(storage.GetLastWriteCount(), 2u);
    storage.Write(uint8_t(3));  // later successes do not hide it
    EXPECT_TRUE(storage.HasWriteFailed());
}

namespace {
// Writes `count` points, then optionally throws.
class CBatch : public IStorable {
public:
    CBatch(int count, bool fail) : count(count), fail(fail) {}
    void WriteObject(CStorage& s) const override {
        for (int i = 0; i < count; ++i) {
            CPoint p(i, i * 0.25, u"point");
            s.Write(&p);
        }
        // Thrown after the points are written, so their bytes may still be waiting in the
        // gathering block.
        if (fail) throw std::runtime_error("model fault");
    }
    void ReadObject(CStorage&) override {}
    // CResolver has no class for this id, so the tests do not read a batch back as an object.
    uint32_t GetClassId() const override { return 0x77; }
    int count;
    bool fail;
};
}  // namespace

TEST_F(StorageTest, ObjectBytesReachTheFileInOrderAcrossGatheringBlocks) {
    // 3000 points of 30 bytes overflow the gathering block several times.
    CBatch batch(3000, false);
    // The size check that follows shows the bytes arriving without a Flush, since no gathering is
    // active.
    storage.Write(int32_t(-1));  // outside any object: straight to the file
    EXPECT_EQ(file.Bytes().size(), 4u);
    storage.Write(&batch);
    storage.Write(std::u16string(u"end"));
    // The marker and the batch id take 4 bytes each, a point 4 + 4 + 8 + 4 + 10, and the closing
    // string 4 + 6.
    ASSERT_EQ(file.Bytes().size(), 4u + 4u + 3000u * 30u + 10u);
    int32_t marker = 0, id = 0;
    storage.Read(marker);
    // Read as a plain number, which leaves the stream at the first point; the points then follow
    // as ordinary tagged objects.
    storage.Read(id);
    EXPECT_EQ(id, 0x77);
    for (int i = 0; i < 3000; ++i) {
        IStorable* object = nullptr;
        storage.Read(object);
        std::unique_ptr<IStorable> owned(object);
        auto* p = dynamic_cast<CPoint*>(object);
        ASSERT_NE(p, nullptr);
        // x carries the index, so a block that was lost, repeated or swapped would show at the
        // first wrong point.
        ASSERT_EQ(p->x, i);
        ASSERT_EQ(p->y, i * 0.25);
    }
    std::u16string end;
    storage.Read(end);
    EXPECT_EQ(end, u"end");
}

TEST_F(StorageTest, AnObjectThatThrowsStillLeavesItsBytesInTheFile) {
    CBatch batch(2, true);
    EXPECT_THROW(storage.Write(&batch), std::runtime_error);
    // The batch id and both points are flushed while the exception unwinds through the outermost
    // Gathering.
    EXPECT_EQ(file.Bytes().size(), 4u + 2u * 30u);
    // The depth is back at zero by now, so this byte goes directly to the file.
    storage.Write(uint8_t(9));  // and the storage goes on writing behind them
    EXPECT_EQ(file.Bytes().back(), 9);
}

TEST_F(StorageTest, ShortWritesOfGatheredBytesAreRemembered) {
    // The batch needs 4 + 2 * 30 = 64 bytes, so only part of it fits.
    file.SetCapacity(40);
    CBatch batch(2, false);
    storage.Write(&batch);
    // Gathered bytes meet the file only at a flush, so the flag is complete once the outermost
    // Write has returned.
    EXPECT_TRUE(storage.HasWriteFailed());
    EXPECT_EQ(file.Bytes().size(), 40u);
}
