/*
 * Checks how matching parameters and the ECU variant patterns that hold them are copied, written
 * to a stream and read back. The tests build objects through two helpers, write them with
 * WriteTagged and compare the bytes with a record put together word by word. The bytes are then
 * read through a Chapter on the same string table, because the records hold string indexes and not
 * text. Two further records are built by hand to present an empty entry and an entry of the wrong
 * class.
 */
#include "OdxServiceTestSupport.h"

#include "ZovKVTOdxReader/ZovODXEcuVariantPattern.h"
#include "ZovKVTOdxReader/ZovODXMatchingParameter.h"

#include "Zov/Storage/ArchiveException.h"

#include <gtest/gtest.h>

namespace {

using namespace ServiceTest;
using ZovODXTesting::EcuVariantPattern;
using ZovODXTesting::MatchingParameter;

CPtrOwn<CZovODXMatchingParameter> MakeParameter(const std::u16string& expected, const std::u16string& service,
                                                const std::u16string& out) {
    auto* p = new MatchingParameter();
    p->setExpectedValue(expected);
    p->setDiagCommSnref(service);
    p->setOutParamIfSnref(out);
    return CPtrOwn<CZovODXMatchingParameter>(p);
}

// AddTail keeps the argument order, so the position in the braces is the index that
// GetMatchingParameterByIndex takes later.
void SetParameters(EcuVariantPattern& pattern, std::initializer_list<CPtrOwn<CZovODXMatchingParameter>> params) {
    CZovODXEcuVariantPattern::MatchingParameterList list;
    for (const auto& p : params) list.AddTail(p);
    pattern.setMatchingParameters(list);
}

TEST(MatchingParameter, CopyAndAssignmentTakeAllThreeStringsAsLoaded) {
    MatchingParameter source;
    source.setExpectedValue(u" 0x12 ");
    source.setDiagCommSnref(u"ReadId");
    source.setOutParamIfSnref(u"Ident");
    CZovODXMatchingParameter copy(source);
    EXPECT_EQ(copy.GetExpectedValue(), u" 0x12 ");
    EXPECT_EQ(copy.GetDiagCommSnRef(), u"ReadId");
    EXPECT_EQ(copy.GetOutParamIfSnRef(), u"Ident");
    MatchingParameter other;
    other.setExpectedValue(u"x");
    // Assignment replaces all three strings. The two that were never set in the source must come
    // out empty and not keep "ReadId" and "Ident".
    copy = other;
    EXPECT_EQ(copy.GetExpectedValue(), u"x");
    EXPECT_EQ(copy.GetDiagCommSnRef(), u"");
    EXPECT_EQ(copy.GetOutParamIfSnRef(), u"");
    // The loader reaches the short name through the interface without knowing the class.
    static_cast<IZovODXDiagCommSnrefContainer&>(other).setDiagCommSnref(u"S");
    EXPECT_EQ(other.GetDiagCommSnRef(), u"S");
    EXPECT_EQ(CZovODXMatchingParameter::CLASS_ID, 0x131u);
    EXPECT_EQ(CZovODXEcuVariantPattern::CLASS_ID, 0xc1u);
}

TEST(EcuVariantPattern, GoldenBytesAndRoundTrip) {
    CZovODXStringTableBin strings;
    EcuVariantPattern pattern;
    SetParameters(pattern, {MakeParameter(u"V1", u"S1", u"P1"), MakeParameter(u"V2", u"S1", u"P2")});
    EXPECT_EQ(pattern.GetMatchingParameterCount(), 2u);

    const std::vector<uint8_t> bytes = WriteTagged(strings, pattern);
    // The expected record is class id, version 1, a 64-bit entry count, the entries, then the
    // closing base-level word. Each entry is a tagged object with its own class id, version, three
    // string indexes and base level.
    ByteWriter w;
    w.U32(0xc1);
    w.U32(1);
    w.U64(2);
    w.U32(0x131); w.U32(1); w.U32(1); w.U32(2); w.U32(3); w.U32(1);  // "V1", "S1", "P1"
    // String indexes start at 1 and follow first use. "S1" is already index 2, so the second entry
    // reuses it and only "V2" (4) and "P2" (5) are new.
    w.U32(0x131); w.U32(1); w.U32(4); w.U32(2); w.U32(5); w.U32(1);  // "V2", "S1", "P2"
    w.U32(1);  // base level
    EXPECT_EQ(bytes, w.Data());

    Chapter in(strings, bytes);
    CPtrOwn<CZovODXEcuVariantPattern> back;
    in.storage.ReadOwned(back);
    ASSERT_TRUE(back);
    EXPECT_TRUE(in.AtEnd());
    ASSERT_EQ(back->GetMatchingParameterCount(), 2u);
    EXPECT_EQ(back->GetMatchingParameterByIndex(1)->GetExpectedValue(), u"V2");
    EXPECT_EQ(back->GetMatchingParameterByIndex(1)->GetDiagCommSnRef(), u"S1");
    EXPECT_EQ(back->GetMatchingParameterByIndex(1)->GetOutParamIfSnRef(), u"P2");
    // An index equal to the count gives an empty pointer, not an exception.
    EXPECT_FALSE(back->GetMatchingParameterByIndex(2));
}

TEST(EcuVariantPattern, AStoredEmptyEntryKeepsItsPlace) {
    CZovODXStringTableBin strings;
    // Asking for the index enters "V" in the table, so the hand-written words below can refer to
    // it.
    const uint32_t v = strings.GetIndex(u"V");
    ByteWriter w;
    w.U32(0xc1);
    w.U32(1);
    w.U64(2);
    w.U32(0);  // empty entry
    w.U32(0x131); w.U32(1); w.U32(v); w.U32(v); w.U32(v); w.U32(1);
    w.U32(1);
    Chapter in(strings, w.Data());
    CPtrOwn<CZovODXEcuVariantPattern> back;
    in.storage.ReadOwned(back);
    ASSERT_TRUE(back);
    EXPECT_TRUE(in.AtEnd());
    // The empty entry is counted and holds index 0, so the real parameter stays at index 1.
    EXPECT_EQ(back->GetMatchingParameterCount(), 2u);
    EXPECT_FALSE(back->GetMatchingParameterByIndex(0));
    EXPECT_EQ(back->GetMatchingParameterByIndex(1)->GetExpectedValue(), u"V");
}

TEST(EcuVariantPattern, EmptyPatternAndForeignEntries) {
    CZovODXStringTableBin strings;
    EcuVariantPattern empty;
    EXPECT_EQ(empty.GetMatchingParameterCount(), 0u);
    EXPECT_FALSE(empty.GetMatchingParameterByIndex(0));
    Chapter in(strings, WriteTagged(strings, empty));
    CPtrOwn<CZovODXEcuVariantPattern> back;
    in.storage.ReadOwned(back);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetMatchingParameterCount(), 0u);

    // A class that is not a matching parameter cannot be skipped: the stream is corrupt.
    ByteWriter w;
    w.U32(0xc1);
    w.U32(1);
    w.U64(1);
    // The entry is itself a complete, empty pattern record. Its class id is a known one, so the
    // refusal comes from the kind of object and not from an unknown id.
    w.U32(CZovODXEcuVariantPattern::CLASS_ID);
    w.U32(1); w.U64(0); w.U32(1);
    Chapter bad(strings, w.Data());
    CPtrOwn<CZovODXEcuVariantPattern> corrupt;
    EXPECT_THROW(bad.storage.ReadOwned(corrupt), Zov::Storage::CArchiveException);
}

}  // namespace
