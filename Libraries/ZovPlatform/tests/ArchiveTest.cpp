/*
 * Pins the archive's byte format and its handling of damaged input. Many tests write through
 * Store, compare the result with literal bytes and read those bytes back; others feed hand-built
 * bytes to a loading archive and compare the cause reported by CauseOf. Object tests depend on the
 * order of calls: classes and objects draw their indexes from one sequence per archive, starting
 * at 1, and later tags refer to those indexes. Reads must therefore follow the order of the
 * writes.
 */
#include <Zov/Platform/Archive.h>

#include <gtest/gtest.h>

#include <functional>

#include "ArchiveTestClasses.h"

using namespace Zov::Platform;
using ArchiveTest::CTestDerivedLeaf;
using ArchiveTest::CTestLeaf;
using ArchiveTest::CTestOther;
using ArchiveTest::CTestVersioned;
using Bytes = std::vector<uint8_t>;

namespace {

// A default-constructed Archive is a storing one; one constructed from bytes loads. Every call
// starts a new archive, so object indexes begin at 1 again.
Bytes Store(const std::function<void(Archive&)>& write) {
    Archive ar;
    write(ar);
    return ar.StoredBytes();
}

// Returns None when the action finishes without throwing. Exceptions of other types are not caught
// here and fail the calling test.
ArchiveCause CauseOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ArchiveException& e) {
        return e.Cause();
    }
    return ArchiveCause::None;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

// New-class tag of CTestLeaf (schema 1).
const Bytes kLeafClassTag = Concat({{0xFF, 0xFF, 0x01, 0x00, 0x09, 0x00}, Ascii("CTestLeaf")});

}  // namespace

TEST(ArchiveScalars, GoldenBytes) {
    Bytes bytes = Store([](Archive& ar) {
        ar.WriteU8(0xAB);
        ar.WriteBool(true);
        ar.WriteU16(0x1234);
        ar.WriteU32(0x89ABCDEF);
        ar.WriteI64(-2);
        ar.WriteF32(1.0f);
        ar.WriteF64(-2.0);
    });
    // Numbers are stored low byte first and without padding. -2 is FE followed by seven FF, 1.0f
    // is 0x3F800000 and -2.0 is 0xC000000000000000.
    EXPECT_EQ(bytes, (Bytes{0xAB, 0x01, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0x00, 0xC0}));
    Archive in(bytes);
    EXPECT_EQ(in.ReadU8(), 0xAB);
    EXPECT_TRUE(in.ReadBool());
    EXPECT_EQ(in.ReadU16(), 0x1234);
    EXPECT_EQ(in.ReadU32(), 0x89ABCDEFu);
    EXPECT_EQ(in.ReadI64(), -2);
    EXPECT_EQ(in.ReadF32(), 1.0f);
    EXPECT_EQ(in.ReadF64(), -2.0);
    // The reads above used up the 28 bytes exactly, so even a single byte more must fail.
    EXPECT_EQ(CauseOf([&] { in.ReadU8(); }), ArchiveCause::EndOfFile);
}

TEST(ArchiveScalars, BoolReadsAnyNonZeroByteAsTrue) {
    Archive in(Bytes{0x00, 0x02});
    EXPECT_FALSE(in.ReadBool());
    EXPECT_TRUE(in.ReadBool());
}

TEST(ArchiveScalars, DirectionIsEnforced) {
    Archive out;
    EXPECT_EQ(CauseOf([&] { out.ReadU16(); }), ArchiveCause::WriteOnly);
    Archive in(Bytes{1, 2});
    EXPECT_EQ(CauseOf([&] { in.WriteU16(1); }), ArchiveCause::ReadOnly);
}

TEST(ArchiveCount, GoldenBytesAtTheEscapeBoundary) {
    struct Case {
        size_t count;
        Bytes bytes;
    };
    // A count below 0xFFFF fits in one WORD. 0xFFFF is the escape that announces a DWORD, so the
    // count 0xFFFF itself needs the long form: 0x12345 becomes FF FF 45 23 01 00.
    const Case cases[] = {
        {0, {0x00, 0x00}},
        {0xFFFE, {0xFE, 0xFF}},
        {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        {0x12345, {0xFF, 0xFF, 0x45, 0x23, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Store([&](Archive& ar) { ar.WriteCount(c.count); }), c.bytes) << c.count;
        Archive in(c.bytes);
        // The argument is the least number of bytes an element takes. No elements follow the count
        // here, so 0 is passed; with 1 the nonzero counts would be refused as larger than the
        // rest.
        EXPECT_EQ(in.ReadCount(0), c.count);
    }
}

TEST(ArchiveCount, CountLargerThanTheRestIsEndOfFile) {
    // 0x10000 elements of at least one byte, but only three bytes follow.
    Archive in(Bytes{0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00, 1, 2, 3});
    EXPECT_EQ(CauseOf([&] { in.ReadCount(1); }), ArchiveCause::EndOfFile);
    // Announces 0xFFFFFFFF strings with nothing behind the count.
    Archive huge(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(CauseOf([&] { huge.ReadStringArray(); }), ArchiveCause::EndOfFile);
}

TEST(ArchiveString, GoldenBytesPerLengthForm) {
    // FF FE FF marks 16-bit text and is written even for an empty string. The length after it
    // counts UTF-16 units, not bytes.
    EXPECT_EQ(Store([](Archive& ar) { ar.WriteString(u""); }), (Bytes{0xFF, 0xFE, 0xFF, 0x00}));
    EXPECT_EQ(Store([](Archive& ar) { ar.WriteString(u"A\u20AC"); }),
              (Bytes{0xFF, 0xFE, 0xFF, 0x02, 0x41, 0x00, 0xAC, 0x20}));

    struct Case {
        size_t length;
        Bytes prefix;
    };
    // The length takes one byte up to 0xFE, then FF and a WORD up to 0xFFFD, then FF, FF FF and a
    // DWORD. 0xFFFE already goes to the DWORD form, because FF followed by the WORD 0xFFFE is the
    // byte sequence of the marker itself.
    const Case cases[] = {
        {0xFE, {0xFF, 0xFE, 0xFF, 0xFE}},
        {0xFF, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}},
        {0xFFFD, {0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        const std::u16string text(c.length, u'x');
        Bytes bytes = Store([&](Archive& ar) { ar.WriteString(text); });
        ASSERT_EQ(bytes.size(), c.prefix.size() + 2 * c.length) << c.length;
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin())) << c.length;
        Archive in(bytes);
        EXPECT_EQ(in.ReadString(), text);
        EXPECT_EQ(in.Remaining(), 0u);
    }
}

TEST(ArchiveString, ReadsTheEightBitForm) {
    struct Case {
        Bytes bytes;
        std::u16string text;
    };
    // Without the marker each text byte becomes one UTF-16 unit, so E9 loads as U+00E9. The
    // lengths use the same escapes: 03 is a byte length, FF 02 00 a WORD length and FF FF FF 01 00
    // 00 00 a DWORD length.
    const Case cases[] = {
        {{0x00}, u""},
        {{0x03, 'a', 'b', 0xE9}, u"ab\u00E9"},
        {{0xFF, 0x02, 0x00, 'h', 'i'}, u"hi"},
        {{0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 'z'}, u"z"},
        // Unicode marker followed by the DWORD escape.
        {{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 'q', 0x00}, u"q"},
    };
    for (const auto& c : cases) {
        Archive in(c.bytes);
        EXPECT_EQ(in.ReadString(), c.text);
        EXPECT_EQ(in.Remaining(), 0u);
    }

    // After the marker a WORD length of 0xFFFE is a length like any other.
    Bytes bytes{0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF};
    // WriteString uses the DWORD form for this length, so the input has to be built by hand.
    for (size_t i = 0; i < 0xFFFE; ++i) bytes.insert(bytes.end(), {'r', 0x00});
    Archive in(bytes);
    EXPECT_EQ(in.ReadString(), std::u16string(0xFFFE, u'r'));
    EXPECT_EQ(in.Remaining(), 0u);
}

TEST(ArchiveString, ShortOrOverlongTextIsEndOfFile) {
    // The input ends in turn before the length, inside an escape, after the marker and inside the
    // text. In the fifth case two units need four bytes and three are left. The last case
    // announces 0xFFFFFFFF units, whose size in bytes no longer fits in 32 bits.
    const Bytes cases[] = {
        {},
        {0xFF},
        {0xFF, 0xFE},
        {0xFF, 0xFE, 0xFF},
        {0xFF, 0xFE, 0xFF, 0x02, 0x41, 0x00, 0x42},
        {0x05, 'a'},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},  // 8-bit, 0x7FFFFFFF bytes announced
        {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x41, 0x00},
    };
    for (const auto& bytes : cases) {
        Archive in(bytes);
        EXPECT_EQ(CauseOf([&] { in.ReadString(); }), ArchiveCause::EndOfFile) << bytes.size();
    }
}

TEST(ArchiveObject, NewClassThenKnownClassThenNull) {
    CTestLeaf a(7), b(8);
    // A tag with bit 0x8000 set names a known class, so 01 80 means "another object of class 1".
    // The tag 0 is a null pointer and takes no index.
    Bytes bytes = Store([&](Archive& ar) {
        ar.WriteObject(&a);
        ar.WriteObject(&b);
        ar.WriteObject(nullptr);
    });
    // Class index 1, object a index 2, object b index 3.
    EXPECT_EQ(bytes, Concat({kLeafClassTag, {7, 0, 0, 0}, {0x01, 0x80, 8, 0, 0, 0}, {0x00, 0x00}}));

    Archive in(bytes);
    auto first = in.ReadObjectOf<CTestLeaf>();
    auto second = in.ReadObjectOf<CTestLeaf>();
    auto third = in.ReadObjectOf<CTestLeaf>();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->value, 7u);
    EXPECT_EQ(second->value, 8u);
    EXPECT_EQ(third, nullptr);
    EXPECT_EQ(in.Remaining(), 0u);
}

TEST(ArchiveObject, AnObjectWrittenTwiceBecomesAReferenceThatLoadingRefuses) {
    CTestLeaf a(1);
    CTestOther other;
    Bytes bytes = Store([&](Archive& ar) {
        ar.WriteObject(&a);
        ar.WriteObject(&other);
        ar.WriteObject(&a);
    });
    const Bytes otherTag = Concat({{0xFF, 0xFF, 0x02, 0x00, 0x0A, 0x00}, Ascii("CTestOther")});
    // a: class 1, object 2; other: class 3, object 4; then the reference to object 2.
    EXPECT_EQ(bytes, Concat({kLeafClassTag, {1, 0, 0, 0}, otherTag, {0x02, 0x00}}));

    Archive in(bytes);
    // The loaded objects are dropped at once, yet they have taken their indexes. Index 2 is thus
    // known when the third tag arrives, and it is the reference itself that is refused.
    in.ReadObject(nullptr);
    in.ReadObject(nullptr);
    EXPECT_EQ(CauseOf([&] { in.ReadObject(nullptr); }), ArchiveCause::BadIndex);
}

TEST(ArchiveObject, BadTagsAndClasses) {
    struct Case {
        const char* what;
        Bytes bytes;
        ArchiveCause cause;
    };
    // A new class is stored as FF FF, a WORD schema, a WORD name length and the name. The overlong
    // name announces 0x41 characters and supplies none, yet expects BadClass: the length is judged
    // before the name is read. In the big form 0x7FFF precedes a DWORD whose top bit marks a
    // class, so 0x80000009 is class index 9.
    const Case cases[] = {
        {"empty", {}, ArchiveCause::EndOfFile},
        {"half a tag", {0xFF}, ArchiveCause::EndOfFile},
        {"class name cut short", {0xFF, 0xFF, 0x01, 0x00, 0x09, 0x00, 'C', 'T'}, ArchiveCause::EndOfFile},
        {"record cut short", Concat({kLeafClassTag, {7, 0}}), ArchiveCause::EndOfFile},
        {"unknown class", Concat({{0xFF, 0xFF, 0x01, 0x00, 0x04, 0x00}, Ascii("CNix")}), ArchiveCause::BadClass},
        {"root class", Concat({{0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00}, Ascii("CObject")}), ArchiveCause::BadClass},
        {"empty class name", {0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00}, ArchiveCause::BadClass},
        {"overlong class name", {0xFF, 0xFF, 0x01, 0x00, 0x41, 0x00}, ArchiveCause::BadClass},
        {"other schema", Concat({{0xFF, 0xFF, 0x02, 0x00, 0x09, 0x00}, Ascii("CTestLeaf")}), ArchiveCause::BadSchema},
        {"class index never read", {0x05, 0x80}, ArchiveCause::BadIndex},
        {"class index 0", {0x00, 0x80}, ArchiveCause::BadIndex},
        {"object index never read", {0x03, 0x00}, ArchiveCause::BadIndex},
        {"big object index", {0xFF, 0x7F, 0x01, 0x00, 0x00, 0x00}, ArchiveCause::BadIndex},
        {"big class index never read", {0xFF, 0x7F, 0x09, 0x00, 0x00, 0x80}, ArchiveCause::BadIndex},
        {"class tag naming an object", Concat({kLeafClassTag, {7, 0, 0, 0}, {0x02, 0x80}}), ArchiveCause::BadIndex},
    };
    for (const auto& c : cases) {
        Archive in(c.bytes);
        // The second read matters only for the last case, where the first object loads and index 2
        // then belongs to an object, not a class. The other cases already throw in the first read.
        EXPECT_EQ(CauseOf([&] {
                      in.ReadObject(nullptr);
                      in.ReadObject(nullptr);
                  }),
                  c.cause)
            << c.what;
    }
}

TEST(ArchiveObject, ClassCheckAcceptsDerivedClassesOnly) {
    CTestDerivedLeaf derived;
    derived.value = 3;
    CTestOther other;
    Archive in(Store([&](Archive& ar) {
        ar.WriteObject(&derived);
        ar.WriteObject(&other);
    }));
    auto leaf = in.ReadObjectOf<CTestLeaf>();
    ASSERT_TRUE(leaf);
    // The stored class decides what is created; the requested class only limits what is accepted.
    EXPECT_EQ(leaf->GetRuntimeClass().Name(), "CTestDerivedLeaf");
    EXPECT_EQ(leaf->value, 3u);
    // A wrong class throws instead of returning null, since null is the result for a stored null
    // pointer.
    EXPECT_EQ(CauseOf([&] { in.ReadObjectOf<CTestLeaf>(); }), ArchiveCause::BadClass);
}

TEST(ArchiveObject, BigTagsBeyond0x7FFE) {
    // 0x7FFF leaves fill indexes 1 (class) and 2..0x8000 (objects); the next class gets 0x8001.
    std::vector<CTestLeaf> leaves(0x7FFF);
    CTestOther o1, o2;
    Bytes bytes = Store([&](Archive& ar) {
        // The leaves are alike in content, yet each gets its own record and index: only writing
        // the same object again produces a reference.
        for (auto& leaf : leaves) ar.WriteObject(&leaf);
        // o1 brings in class 0x8001 and becomes object 0x8002. Neither number fits the 15 bits of
        // a short tag, so o2 is written as 0x7FFF and the DWORD 0x80008001. It becomes object
        // 0x8003, which the repeated write refers to without the class bit.
        ar.WriteObject(&o1);
        ar.WriteObject(&o2);
        ar.WriteObject(&o2);
    });
    const Bytes otherTag = Concat({{0xFF, 0xFF, 0x02, 0x00, 0x0A, 0x00}, Ascii("CTestOther")});
    const Bytes tail = Concat({otherTag, {0xFF, 0x7F, 0x01, 0x80, 0x00, 0x80}, {0xFF, 0x7F, 0x03, 0x80, 0x00, 0x00}});
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.end() - tail.size()));

    // Loading: the big class tag works; the big object reference is refused.
    Archive in(bytes);
    // The leaves must be read first, as only they bring the index sequence up to the big tags.
    for (size_t i = 0; i < leaves.size(); ++i) in.ReadObject(nullptr);
    EXPECT_TRUE(in.ReadObjectOf<CTestOther>());
    EXPECT_TRUE(in.ReadObjectOf<CTestOther>());
    EXPECT_EQ(CauseOf([&] { in.ReadObject(nullptr); }), ArchiveCause::BadIndex);
}

TEST(ArchiveSchema, VersionableClassGivesItsStoredSchemaOnce) {
    // CTestVersioned stored with schema 2 (its own is 5), holding a leaf.
    const Bytes bytes = Concat({{0xFF, 0xFF, 0x02, 0x00, 0x0E, 0x00}, Ascii("CTestVersioned"), kLeafClassTag,
                                {9, 0, 0, 0}});
    Archive in(bytes);
    // The stored schema 2 differs from the class's own 5 and is still accepted. CTestLeaf, which
    // is not versionable, gets BadSchema in the same situation.
    auto object = in.ReadObjectOf<CTestVersioned>();
    ASSERT_TRUE(object);
    EXPECT_EQ(object->firstSchemaQuery, 2u);
    EXPECT_EQ(object->secondSchemaQuery, Archive::kNoSchema);
    // Taken as a signed number, the "no schema" value lies below 2, so a signed "older than"
    // comparison treats it as an old schema.
    EXPECT_LT(int32_t(object->secondSchemaQuery), 2);
    auto* leaf = dynamic_cast<CTestLeaf*>(object->child.get());
    ASSERT_TRUE(leaf);
    EXPECT_EQ(leaf->value, 9u);
}

TEST(ArchiveSchema, WriterStoresTheClassSchemaAndABareRecordHasNone) {
    CTestVersioned object;
    Bytes bytes = Store([&](Archive& ar) { ar.WriteObject(&object); });
    EXPECT_EQ(bytes, Concat({{0xFF, 0xFF, 0x05, 0x00, 0x0E, 0x00}, Ascii("CTestVersioned"), {0x00, 0x00}}));

    // A bare record: no object header, no schema.
    Archive in(Bytes{0x00, 0x00});
    CTestVersioned bare;
    // Serialize is called directly, so the two bytes are read as the null child and not as the tag
    // of the object.
    bare.Serialize(in);
    EXPECT_EQ(bare.firstSchemaQuery, Archive::kNoSchema);
}

TEST(ArchiveSchema, RepeatedClassTagKeepsTheStoredSchema) {
    const Bytes bytes = Concat({{0xFF, 0xFF, 0x03, 0x00, 0x0E, 0x00}, Ascii("CTestVersioned"), {0x00, 0x00},
                                {0x01, 0x80, 0x00, 0x00}});
    Archive in(bytes);
    in.ReadObject(nullptr);
    auto second = in.ReadObjectOf<CTestVersioned>();
    // The second object has only the tag 0x8001. Its schema 3 comes from the class entry made by
    // the first header, not from the class's own 5.
    EXPECT_EQ(second->firstSchemaQuery, 3u);
}

TEST(ArchiveObject, NestingIsBounded) {
    // Versioned objects nested deeper than the limit.
    Bytes bytes = Concat({{0xFF, 0xFF, 0x05, 0x00, 0x0E, 0x00}, Ascii("CTestVersioned")});
    // Each 0x8001 tag is the child of the object before it, so the chain is kMaxObjectNesting + 6
    // objects deep. The closing null completes the innermost one, which leaves the depth as the
    // only reason to fail.
    for (size_t i = 0; i < Archive::kMaxObjectNesting + 5; ++i) bytes.insert(bytes.end(), {0x01, 0x80});
    bytes.insert(bytes.end(), {0x00, 0x00});
    Archive in(bytes);
    EXPECT_EQ(CauseOf([&] { in.ReadObject(nullptr); }), ArchiveCause::Generic);
}

TEST(ArchiveObject, SkipObjectStepsOverUnregisteredClasses) {
    // Two objects of an unregistered class (record: one DWORD), then a registered leaf, then a
    // third object of the unregistered class by its class tag.
    const Bytes bytes = Concat({{0xFF, 0xFF, 0x04, 0x00, 0x06, 0x00}, Ascii("CGhost"), {1, 0, 0, 0},
                                {0x01, 0x80, 2, 0, 0, 0}, kLeafClassTag, {3, 0, 0, 0}, {0x01, 0x80}, {4, 0, 0, 0},
                                {0x00, 0x00}});
    Archive in(bytes);
    std::vector<uint32_t> skipped;
    std::vector<uint32_t> schemas;
    // The format stores no record length, so the callback must read exactly the bytes of the
    // record. Reading more or fewer would make the next tag start at the wrong place.
    auto skipper = [&](Archive& ar) {
        schemas.push_back(ar.GetObjectSchema());
        skipped.push_back(ar.ReadU32());
    };
    // Skipped classes and objects take indexes too: CGhost is class 1 and its first two objects
    // are 2 and 3. Otherwise the later tag 0x8001 would not find CGhost.
    in.SkipObject(skipper);
    in.SkipObject(skipper);
    auto leaf = in.ReadObjectOf<CTestLeaf>();  // class 4, object 5
    ASSERT_TRUE(leaf);
    EXPECT_EQ(leaf->value, 3u);
    // ReadObject refuses the unregistered class even by its tag; SkipObject takes it.
    {
        Archive again(bytes);
        again.SkipObject(skipper);
        again.SkipObject(skipper);
        again.ReadObject(nullptr);
        EXPECT_EQ(CauseOf([&] { again.ReadObject(nullptr); }), ArchiveCause::BadClass);
    }
    in.SkipObject(skipper);
    in.SkipObject(skipper);  // null: nothing to skip
    // The second 1, 2 pair comes from the archive "again", which shares these vectors. The final
    // null adds nothing, as the callback does not run for it.
    EXPECT_EQ(skipped, (std::vector<uint32_t>{1, 2, 1, 2, 4}));
    EXPECT_EQ(schemas, (std::vector<uint32_t>{4, 4, 4, 4, 4}));
    EXPECT_EQ(in.Remaining(), 0u);
}

TEST(ArchiveCollections, ArraysGoldenBytes) {
    const std::vector<uint32_t> u32{1, 0xA0B0C0D0};
    const std::vector<int64_t> i64{-1};
    const std::vector<std::u16string> strings{u"a", u""};
    Bytes bytes = Store([&](Archive& ar) {
        ar.WriteU32Array(u32);
        ar.WriteI64Array(i64);
        ar.WriteStringArray(strings);
    });
    // Arrays are a count followed by the bare elements, with no type tag, so the reader has to
    // know which kind comes next.
    EXPECT_EQ(bytes, (Bytes{0x02, 0x00, 1, 0, 0, 0, 0xD0, 0xC0, 0xB0, 0xA0,              //
                            0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  //
                            0x02, 0x00, 0xFF, 0xFE, 0xFF, 0x01, 'a', 0x00, 0xFF, 0xFE, 0xFF, 0x00}));
    Archive in(bytes);
    EXPECT_EQ(in.ReadU32Array(), u32);
    EXPECT_EQ(in.ReadI64Array(), i64);
    EXPECT_EQ(in.ReadStringArray(), strings);
}

TEST(ArchiveCollections, ObjectArrayGoldenBytes) {
    std::vector<std::unique_ptr<CTestLeaf>> objects;
    objects.push_back(std::make_unique<CTestLeaf>(5));
    objects.push_back(nullptr);
    objects.push_back(std::make_unique<CTestLeaf>(6));
    // A null element still counts and takes only its two-byte tag. The class header goes with the
    // first leaf, and the last one refers back to it by 0x8001.
    Bytes bytes = Store([&](Archive& ar) { ar.WriteObjectArray(objects); });
    EXPECT_EQ(bytes, Concat({{0x03, 0x00}, kLeafClassTag, {5, 0, 0, 0}, {0x00, 0x00}, {0x01, 0x80, 6, 0, 0, 0}}));
    Archive in(bytes);
    auto back = in.ReadObjectArray<CTestLeaf>();
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0]->value, 5u);
    EXPECT_EQ(back[1], nullptr);
    EXPECT_EQ(back[2]->value, 6u);
}

TEST(ArchiveCollections, StringObjectMapIsStoredInIterationOrder) {
    // "B" (66) and "S" (83) share bucket 15; "A" (65) lies in bucket 14.
    WideStringMap<std::unique_ptr<CTestLeaf>> map;
    map.Set(u"B", std::make_unique<CTestLeaf>(1));
    map.Set(u"S", std::make_unique<CTestLeaf>(2));
    map.Set(u"A", std::make_unique<CTestLeaf>(3));
    Bytes bytes = Store([&](Archive& ar) { ar.WriteStringObjectMap(map); });
    // Bucket 14 comes before 15, and there the newer "S" precedes "B". The full class header
    // therefore goes with "A", although it was set last.
    EXPECT_EQ(bytes, Concat({{0x03, 0x00},
                             {0xFF, 0xFE, 0xFF, 0x01, 'A', 0x00},
                             kLeafClassTag,
                             {3, 0, 0, 0},
                             {0xFF, 0xFE, 0xFF, 0x01, 'S', 0x00, 0x01, 0x80, 2, 0, 0, 0},
                             {0xFF, 0xFE, 0xFF, 0x01, 'B', 0x00, 0x01, 0x80, 1, 0, 0, 0}}));

    // Loading inserts afresh: keys of one bucket come back in reverse.
    Archive in(bytes);
    WideStringMap<std::unique_ptr<CTestLeaf>> back;
    in.ReadStringObjectMap(back, [](const std::u16string&, const std::unique_ptr<CTestLeaf>&) {});
    std::vector<std::u16string> keys;
    for (const auto& e : back) keys.push_back(e.key);
    // "S" is read and inserted before "B", which makes "B" the newest of bucket 15 this time.
    // Storing the loaded map again would give a different byte order.
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"A", u"B", u"S"}));
    EXPECT_EQ((*back.Find(u"S"))->value, 2u);
}

TEST(ArchiveCollections, EveryPrefixOfAnArchiveIsEndOfFile) {
    WideStringMap<std::unique_ptr<CTestLeaf>> map;
    map.Set(u"key", std::make_unique<CTestLeaf>(1));
    // The derived leaf puts a second class header into the bytes, so there are cuts inside both
    // headers.
    map.Set(u"other", std::make_unique<CTestDerivedLeaf>());
    const Bytes bytes = Store([&](Archive& ar) {
        ar.WriteStringObjectMap(map);
        ar.WriteStringArray({u"x", u"yz"});
        ar.WriteU32Array(std::vector<uint32_t>{1, 2});
    });
    // The full size is left out because that archive loads. A cut at any other place must report
    // EndOfFile and not, for example, BadClass for half a class name.
    for (size_t size = 0; size < bytes.size(); ++size) {
        Archive in(Bytes(bytes.begin(), bytes.begin() + size));
        EXPECT_EQ(CauseOf([&] {
                      // Declared inside the action, so every prefix loads into an empty map.
                      WideStringMap<std::unique_ptr<CTestLeaf>> back;
                      in.ReadStringObjectMap(back, [](const std::u16string&, const std::unique_ptr<CTestLeaf>&) {});
                      in.ReadStringArray();
                      in.ReadU32Array();
                  }),
                  ArchiveCause::EndOfFile)
            << size;
    }
}
