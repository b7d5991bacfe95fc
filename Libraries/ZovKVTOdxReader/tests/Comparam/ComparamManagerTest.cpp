// The comparam manager's one-object-per-pair rule, the comparam parameter it makes, and the stream
// levels of the manager, the comparam parameter and the comparam collection.

#include "ComparamTestSupport.h"

#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"

#include <gtest/gtest.h>

namespace {

using namespace ComparamTest;

TEST(ComparamManager, RegistersSpecsWithoutCopiesAndCountsNewPairs) {
    Project project;
    CZovODXComparamManager manager;
    EXPECT_EQ(manager.AddComparamSpec({}, project.handler), 0);
    auto first = project.Spec(u"S1", {{u"A", u"1"}, {u"B", std::nullopt}, {u"A", u"1"}});
    auto second = project.Spec(u"S2", {{u"A", u"1"}, {u"A", u"2"}});
    EXPECT_EQ(manager.AddComparamSpec(first, project.handler), 2);
    EXPECT_EQ(manager.AddComparamSpec(second, project.handler), 1);
    EXPECT_EQ(manager.GetComparamCopyCount(), 0u);
    EXPECT_EQ(manager.GetValueCount(), 3u);

    // The first registered comparam serves every equal (ID, default) pair.
    CZovODXComparam* a1 = first->GetComparamByIndex(0).Get();
    EXPECT_EQ(manager.GetComparam(u"A", nullptr, a1, project.handler).Get() == a1, false);
    const std::u16string one = u"1";
    EXPECT_EQ(manager.GetComparam(u"A", &one, second->GetComparamByIndex(0), project.handler).Get(), a1);
    // A null value is the empty text: B without default is registered under it.
    EXPECT_EQ(manager.GetComparam(u"B", nullptr, {}, project.handler).Get(), first->GetComparamByIndex(1).Get());
    // A new pair without a source comparam gives nothing.
    const std::u16string nine = u"9";
    EXPECT_FALSE(manager.GetComparam(u"C", &nine, {}, project.handler));
    EXPECT_FALSE(manager.GetValue({}, project.handler));
}

// A load pass that met no spec hands the container an empty entry: it is kept as a spec without
// comparams, and the others are registered as ever.
TEST(ComparamManager, AContainerKeepsAnEmptySpecEntry) {
    Project project;
    auto spec = project.Spec(u"S1", {{u"A", u"1"}});
    CZovODXDiagLayerContainer::OwnedList<CZovODXComparamSpec> list;
    list.AddTail(CPtrOwn<CZovODXComparamSpec>());
    list.AddTail(spec);
    Access::SetComparamSpecs(project.container, list, project.handler);
    ASSERT_EQ(project.container.GetComparamSpecCount(), 2u);
    EXPECT_FALSE(project.container.GetComparamSpecByIndex(0));
    EXPECT_EQ(project.container.GetComparamSpecByIndex(1).Get(), spec.Get());
    EXPECT_EQ(project.Manager().GetValueCount(), 1u);
}

TEST(ComparamManager, CopiesCarryTheirOwnValueAndANewNumber) {
    Project project;
    CZovODXComparamManager manager;
    auto spec = project.Spec(u"S", {{u"A", u"1", u"Long A"}});
    manager.AddComparamSpec(spec, project.handler);
    CZovODXComparam* source = spec->GetComparamByIndex(0).Get();
    const std::u16string five = u"5";
    auto copy = manager.GetComparam(u"A", &five, source, project.handler);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.Get(), source);
    EXPECT_EQ(copy->GetValue()->GetValue(), u"5");
    EXPECT_NE(copy->GetValue().Get(), source->GetValue().Get());
    EXPECT_EQ(source->GetValue()->GetValue(), u"1");
    EXPECT_EQ(copy->GetID(), u"A");
    EXPECT_EQ(copy->GetLongName(), u"Long A");
    EXPECT_NE(copy->getNumericId(), source->getNumericId());
    EXPECT_NE(copy->getNumericId(), 0u);
    // The copy is not entered under its ID: the ID still numbers the spec's comparam.
    EXPECT_EQ(project.handler.Lookup(u"A"), source->getNumericId());
    EXPECT_EQ(manager.GetComparam(u"A", &five, source, project.handler).Get(), copy.Get());
    EXPECT_EQ(manager.GetValue(copy, project.handler).Get(), manager.GetValue(copy, project.handler).Get());
    EXPECT_NE(manager.GetValue(copy, project.handler).Get(), manager.GetValue(source, project.handler).Get());
}

TEST(ComparamToValue, NamesFollowTheComparam) {
    struct Case {
        const char16_t* longName;
        const char16_t* shortName;
        const char16_t* id;
        const char16_t* name;
        const char16_t* paramShortName;
    };
    for (const Case& c : {Case{u"Baud rate", u"CP_Baud", u"ISO.BAUD", u"CP:Baud rate", u"#ISO.BAUD"},
                          Case{u"", u"CP_Baud", u"ISO.BAUD", u"CP:CP_Baud", u"#ISO.BAUD"},
                          Case{u"L", u"S", u"", u"CP:L", u""}}) {
        CZovHandlerIdRef handler;
        handler.NextNumericId();
        ZovODXTesting::Comparam comparam;
        comparam.setLongName(c.longName);
        comparam.setShortName(c.shortName);
        comparam.setID(c.id);
        CZovODXComparamToValue value(&comparam, handler);
        EXPECT_EQ(value.GetName(), c.name);
        EXPECT_EQ(value.GetShortName(), c.paramShortName);
        EXPECT_EQ(value.GetLongName(), c.longName);
        EXPECT_EQ(value.GetID(), u"");
        EXPECT_EQ(value.getNumericId(), 2u);
        EXPECT_EQ(value.GetComparam().Get(), &comparam);
    }
    CZovODXComparamToValue empty;
    EXPECT_EQ(empty.GetName(), u"");
    EXPECT_EQ(empty.GetPhysicalDefaultValue(), u"");
    EXPECT_FALSE(empty.GetDop(nullptr));
    EXPECT_EQ(empty.GetClassId(), 0x15180d1u);
}

TEST(ComparamToValue, ValueAndDopComeFromTheComparam) {
    Project project;
    CZovODXDataObjectProp dop;
    Access::Identify(dop, u"DOP", u"ID_DOP", project.Number(u"ID_DOP"));
    project.Enter(dop);
    ZovODXTesting::Comparam comparam;
    comparam.setID(u"X");
    comparam.setPhysicalDefaultValue(u"42");
    comparam.setDataObjectPropRef(dop.getNumericId());
    uint32_t failure = 0;
    comparam.PostProcess(project.table, failure);
    CZovODXComparamToValue value(&comparam, project.handler);
    EXPECT_EQ(value.GetPhysicalDefaultValue(), u"42");
    EXPECT_EQ(value.GetDop(nullptr).Get(), &dop);
    comparam.SetValue(nullptr);
    EXPECT_EQ(value.GetPhysicalDefaultValue(), u"");
}

// The CZovODXValue level of a comparam parameter: version, default value, DOP, DOP short name, then
// the positionable and parameter levels.
void ValueLevels(ByteWriter& w, uint32_t emptyString, uint32_t shortName, uint32_t longName, uint32_t numericId) {
    w.U32(1);
    w.U32(emptyString);  // physical default value
    w.U32(0);  // DOP
    w.U32(emptyString);  // DOP short name
    w.U32(1);  // positionable level
    w.U8(0);
    w.U32(0);
    w.U32(0);
    w.U32(1);  // parameter level
    ElementLevel(w, shortName, longName, emptyString, numericId);
    w.U32(1);  // additional parameter info part
    w.U8(0);
}

TEST(ComparamToValue, GoldenBytesAndReadBack) {
    CZovHandlerIdRef handler;
    ZovODXTesting::Comparam comparam;
    comparam.setID(u"X");
    comparam.setLongName(u"Lx");
    comparam.setNumericId(9);
    handler.NextNumericId();
    CZovODXComparamToValue value(&comparam, handler);

    CZovODXStringTableBin strings;
    const std::vector<uint8_t> bytes = WriteTagged(strings, value);
    ByteWriter w;
    w.U32(0x15180d1);
    w.U32(1);
    w.U32(9);  // comparam
    w.U32(1);  // "CP:Lx"
    ValueLevels(w, 2, 3, 4, 2);  // "", "#X", "Lx"
    const std::vector<uint8_t> expected = w.Take();
    ASSERT_EQ(bytes.size(), expected.size());
    EXPECT_EQ(bytes, expected);

    bool atEnd = false;
    auto back = ReadTagged<CZovODXComparamToValue>(strings, bytes, &atEnd);
    ASSERT_TRUE(back);
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(back->GetName(), u"CP:Lx");
    EXPECT_EQ(back->GetShortName(), u"#X");
    EXPECT_EQ(back->GetComparamId(), 9u);
    EXPECT_FALSE(back->GetComparam());
}


}  // namespace
