/*
 * Builds special data elements (SD, SDG, SDGS) by hand, writes them through a string table and
 * compares the stream with bytes put together number by number, then reads them back. Strings
 * appear in the stream as indices that the table gives out in the order of writing, so the
 * expected numbers depend on which write comes first. Groups collect their children while loading
 * and show them after finalizeLoading, which therefore has to run before a group is counted or
 * written. A shared helper spells out the SD bytes, both for an SD alone and for one nested in a
 * group.
 */
#include "OdxValueDescTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace ValueDescTest;
using Zov::Platform::ByteWriter;

// SD level: version, value, semantic info (tag 0, or tag 5 and an index), SdBase level, base level.
void SdBytes(ByteWriter& w, uint32_t value, int32_t semInfo) {
    // The class tag leads, so the same helper serves a lone SD and an SD inside a group, where the
    // tag tells it from a nested SDG.
    w.U32(0x1181);
    w.U32(1);
    w.U32(value);
    if (semInfo < 0) {
        w.U32(0);
    } else {
        w.U32(5);
        w.U32(uint32_t(semInfo));
    }
    w.U32(1);
    w.U32(1);
}

TEST(SpecialData, SemanticInfoAbsentDiffersFromEmpty) {
    CZovODXStringTableBin strings;
    const std::u16string empty;
    auto without = MakeSd(u"v");
    auto withEmpty = MakeSd(u"v", &empty);

    ByteWriter absent;
    SdBytes(absent, 1, -1);
    // This write must come first: it gives "v" index 1. The second write finds "v" again and adds
    // "" as 2, the number expected below.
    EXPECT_EQ(WriteTagged(strings, *without), absent.Data());
    ByteWriter present;
    SdBytes(present, 1, 2);  // "" is the second string
    EXPECT_EQ(WriteTagged(strings, *withEmpty), present.Data());

    // Read through the base class, so the tag in the stream has to select the concrete SD; the
    // cast proves that it did.
    auto backWithout = ReadTagged<CZovODXSdBase>(strings, absent.Data());
    auto* sd = dynamic_cast<CZovODXSd*>(backWithout.Get());
    ASSERT_NE(sd, nullptr);
    EXPECT_EQ(sd->GetValue(), u"v");
    EXPECT_FALSE(sd->GetSemInfo());
    auto backEmpty = ReadTagged<CZovODXSd>(strings, present.Data());
    ASSERT_TRUE(backEmpty && backEmpty->GetSemInfo());
    EXPECT_EQ(*backEmpty->GetSemInfo(), u"");
}

TEST(SpecialData, CopiedSdSharesItsSemanticInfo) {
    const std::u16string si = u"tag";
    auto sd = MakeSd(u"v", &si);
    CZovODXSd copy(*sd);
    EXPECT_EQ(copy.GetValue(), u"v");
    // Pointers are compared, not texts: an equal but separate copy would fail here.
    EXPECT_EQ(copy.GetSemInfo().Get(), sd->GetSemInfo().Get());
}

// An SDG with SD, SDG, SD keeps that order; nothing shows before the element ends.
CPtrOwn<Sdg> MixedGroup() {
    auto group = CPtrOwn<Sdg>(new Sdg());
    auto* caption = new SdgCaption();
    caption->Identify(u"cap", u"SDG_CAP", 3);
    group->setSdgCaption(CPtrOwn<CZovODXSdgCaption>(caption));
    group->addSd(MakeSd(u"first"));
    auto* inner = new Sdg();
    inner->addSd(MakeSd(u"inner"));
    inner->finalizeLoading();
    group->addSdg(CPtrOwn<CZovODXSdg>(inner));
    group->addSd(MakeSd(u"last"));
    return group;
}

TEST(SpecialData, GroupKeepsMixedDocumentOrder) {
    auto group = MixedGroup();
    EXPECT_EQ(group->GetSdBaseCount(), 0u);  // still pending
    group->finalizeLoading();
    ASSERT_EQ(group->GetSdBaseCount(), 3u);
    EXPECT_EQ(group->GetSdBaseByIndex(0)->GetClassId(), CZovODXSd::CLASS_ID);
    EXPECT_EQ(group->GetSdBaseByIndex(1)->GetClassId(), CZovODXSdg::CLASS_ID);
    EXPECT_EQ(dynamic_cast<CZovODXSd&>(*group->GetSdBaseByIndex(2)).GetValue(), u"last");
    // An index equal to the count gives an empty pointer instead of an error.
    EXPECT_FALSE(group->GetSdBaseByIndex(3));
    EXPECT_EQ(group->GetCaption()->GetShortName(), u"cap");

    Sdg nothing;
    nothing.finalizeLoading();
    EXPECT_EQ(nothing.GetSdBaseCount(), 0u);
}

TEST(SpecialData, GroupGoldenBytesAndRoundTrip) {
    CZovODXStringTableBin strings;
    auto group = MixedGroup();
    group->finalizeLoading();
    // Children are written before the caption, so the indices run "first" 1, "inner" 2, "last" 3,
    // and then 4 to 6 for the caption's strings.
    const std::vector<uint8_t> bytes = WriteTagged(strings, *group);

    ByteWriter w;
    w.U32(0x2181);
    w.U32(1);
    Count(w, 3);
    SdBytes(w, 1, -1);  // "first"
    w.U32(0x2181);
    w.U32(1);
    Count(w, 1);
    SdBytes(w, 2, -1);  // "inner"
    w.U32(0);  // no caption
    w.U32(1);
    w.U32(1);
    SdBytes(w, 3, -1);  // "last"
    w.U32(0xc0d1);
    w.U32(1);  // caption level
    w.U32(1);
    w.U32(4);  // "cap"
    w.U32(5);  // ""
    w.U32(6);  // "SDG_CAP"
    w.U32(3);
    w.U32(1);
    w.U32(1);  // SdBase level
    w.U32(1);  // base level
    EXPECT_EQ(bytes, w.Data());

    bool atEnd = false;
    auto back = ReadTagged<CZovODXSdg>(strings, bytes, &atEnd);
    ASSERT_TRUE(back);
    EXPECT_TRUE(atEnd);
    ASSERT_EQ(back->GetSdBaseCount(), 3u);
    // Index 1 must come back as a group again, between the two SDs, which shows that the order
    // survives the stream.
    auto* inner = dynamic_cast<CZovODXSdg*>(back->GetSdBaseByIndex(1).Get());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(dynamic_cast<CZovODXSd&>(*inner->GetSdBaseByIndex(0)).GetValue(), u"inner");
    EXPECT_FALSE(inner->GetCaption());
    EXPECT_EQ(back->GetCaption()->GetID(), u"SDG_CAP");
}

// An element that carries SDGS, as diag comms and DTCs do: its own stream holds the part.
struct Holder : CZovODXSdgsContainer {
    using CZovODXSdgsContainer::setSdgs;
};

TEST(SpecialData, SdgsAndTheirContainerPart) {
    CZovODXStringTableBin strings;
    // The raw pointer stays usable after setSdgs takes ownership, but the list has to be finished
    // first so that the holder shows its one group.
    auto* sdgs = new Sdgs();
    EXPECT_EQ(sdgs->GetSdgCount(), 0u);
    sdgs->addSdg(CPtrOwn<CZovODXSdg>(new Sdg()));
    sdgs->finalizeLoading();
    Holder holder;
    EXPECT_FALSE(holder.GetSdgs());
    holder.setSdgs(CPtrOwn<CZovODXSdgs>(sdgs));
    ASSERT_EQ(holder.GetSdgs()->GetSdgCount(), 1u);
    EXPECT_FALSE(holder.GetSdgs()->GetSdgByIndex(1));

    Chapter out(strings);
    holder.WriteObject(out.storage);
    ByteWriter w;
    w.U32(1);  // container part: no base level
    w.U32(0x191);
    w.U32(1);
    Count(w, 1);
    w.U32(0x2181);
    w.U32(1);
    Count(w, 0);
    // The empty group has no caption, and two closing levels follow for the group itself. The last
    // 1 is the base level of the SDGS around it.
    w.U32(0);
    w.U32(1);
    w.U32(1);
    w.U32(1);
    EXPECT_EQ(out.Bytes(), w.Data());

    Chapter in(strings, out.Bytes());
    Holder back;
    back.ReadObject(in.storage);
    EXPECT_TRUE(in.AtEnd());
    ASSERT_TRUE(back.GetSdgs());
    EXPECT_EQ(back.GetSdgs()->GetSdgCount(), 1u);

    CZovODXSdgsContainer copy(holder);
    // Copying a container shares the SDGS object, so both sides give the same pointer.
    EXPECT_EQ(copy.GetSdgs().Get(), holder.GetSdgs().Get());

    Chapter none(strings);
    Holder().WriteObject(none.storage);
    // Without SDGS the part is version 1 and a zero tag, two little-endian 32-bit numbers, eight
    // bytes in all.
    EXPECT_EQ(none.Bytes(), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
