// Following the model for the write marks of a chapter: what is marked, and that hostile or
// invalid reference graphs (cycles) end.

#include "../Comparam/ComparamTestSupport.h"

#include "ZovKVTOdxReader/Testing/ZovODXModelSetters.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStructure.h"
#include "ZovKVTOdxReader/ZovODXTable.h"
#include "ZovKVTOdxReader/ZovODXTableRow.h"

#include <gtest/gtest.h>

namespace {

using namespace ComparamTest;

// GoogleTest builds a new fixture for each test, so marks and project elements never carry over
// from one test to the next. The storage gets null for its three constructor arguments, as these
// tests use only its marks.
struct WriteMarks : ::testing::Test {
    CZovODXStorage2 storage{nullptr, nullptr, nullptr};
    Project project;

    // Resolves the references of one element against the project's table. An element without the
    // post-processing interface is left as it is.
    void Resolve(CZovODXElementId& element) {
        uint32_t failure = 0;
        if (auto* p = dynamic_cast<IZovODXPostProcessable*>(&element)) p->PostProcess(project.table, failure);
    }
};

// The parents form the ring A, B, C and back to A. The first thing tested is that the call returns
// at all.
TEST_F(WriteMarks, CyclicParentChainEnds) {
    auto a = project.MakeLayer<CZovODXBaseVariant>(u"A");
    auto b = project.MakeLayer<CZovODXBaseVariant>(u"B");
    auto c = project.MakeLayer<CZovODXBaseVariant>(u"C");
    project.SetParents(*a, {b.Get()});
    project.SetParents(*b, {c.Get()});
    project.SetParents(*c, {a.Get()});
    // The start layer is marked here only because the ring leads back to it; in the next test,
    // without a ring, it stays unmarked.
    storage.MarkParentLayers(a.Get());
    EXPECT_EQ(storage.GetMark(a.Get()), 1);  // reached again through the cycle
    EXPECT_EQ(storage.GetMark(b.Get()), 1);
    EXPECT_EQ(storage.GetMark(c.Get()), 1);
}

TEST_F(WriteMarks, ParentsImportsAndTheProtocolsSpecAreMarked) {
    auto spec = project.Spec(u"CPS", {{u"ISO.X", u"1"}});
    auto protocol = project.MakeProtocol(u"P", spec);
    auto base = project.MakeLayer<CZovODXBaseVariant>(u"B");
    auto ecu = project.MakeLayer<CZovODXEcuVariant>(u"E");
    // Has no link to the chain, so it shows that marking follows parent refs and does not take in
    // each layer of the project.
    auto other = project.MakeLayer<CZovODXEcuVariant>(u"O");
    project.SetParents(*base, {protocol.Get()});
    project.SetParents(*ecu, {base.Get()});
    storage.MarkParentLayers(ecu.Get());
    EXPECT_EQ(storage.GetMark(base.Get()), 1);
    EXPECT_EQ(storage.GetMark(protocol.Get()), 1);
    EXPECT_EQ(storage.GetMark(spec.Get()), 1);
    EXPECT_FALSE(storage.IsAdmitted(ecu.Get()));  // the layer itself is the caller's to mark
    EXPECT_FALSE(storage.IsAdmitted(other.Get()));
}

TEST_F(WriteMarks, ServiceMarksAndLayerPartsAreRemovedWithTheLayer) {
    auto spec = project.Spec(u"CPS", {{u"ISO.X", u"1"}});
    project.Register(spec);
    auto protocol = project.MakeProtocol(u"P", spec);
    auto layer = project.MakeLayer<CZovODXBaseVariant>(u"B");
    project.SetParents(*layer, {protocol.Get()});
    auto keep = project.MakeLayer<CZovODXBaseVariant>(u"K");
    auto s = project.MakeService(u"Read", u"S_READ");
    Project::SetServices(*layer, {s});
    // Has to come before MarkService, which finds the service by its short name in the layer.
    ASSERT_EQ(project.Inherit(*layer), 0u);  // fills the short-name table

    storage.MarkService(u"read", layer.Get());  // names compare exactly
    EXPECT_FALSE(storage.HasMarks());
    storage.MarkService(u"Read", layer.Get());
    EXPECT_EQ(storage.GetMark(s.Get()), 1);
    EXPECT_TRUE(storage.HasMarkedParts(layer.Get()));
    // Marked directly and not part of the layer, so its mark must outlast RemoveLayerMarks.
    storage.SetMark(keep.Get(), 1);
    storage.RemoveLayerMarks(layer.Get());
    EXPECT_FALSE(storage.HasMarkedParts(layer.Get()));
    EXPECT_EQ(storage.GetMark(keep.Get()), 1);
}

TEST_F(WriteMarks, TablesWhoseRowsReferToEachOtherAreMarkedOnce) {
    // Makes a table with one row of its own and enters both in the project, so that another table
    // can refer to the row by number.
    auto makeTable = [&](const std::u16string& id, std::u16string rowId) {
        auto* table = new ZovODXTesting::Table();
        table->Identify(id, id, project.Number(id));
        auto* row = new ZovODXTesting::TableRow();
        row->Identify(rowId, rowId, project.Number(rowId));
        CZovODXTable::RowList rows;
        rows.AddTail(CPtrOwn<CZovODXTableRow>(row));
        table->setTableRows(rows);
        project.Enter(*table);
        project.Enter(*row);
        return CPtrOwn<ZovODXTesting::Table>(table);
    };
    auto t1 = makeTable(u"T1", u"R1");
    auto t2 = makeTable(u"T2", u"R2");
    CZovODXTable::RowRefList refs1, refs2;
    // Crosswise references: T1 owns R1 and refers to R2, while T2 owns R2 and refers to R1.
    refs1.AddTail(project.Number(u"R2"));
    refs2.AddTail(project.Number(u"R1"));
    t1->setTableRowRefs(refs1);
    t2->setTableRowRefs(refs2);
    Resolve(*t1);
    Resolve(*t2);
    // One own row plus one referenced row; a smaller count would mean that the cross reference was
    // not resolved and there was no cycle to test.
    ASSERT_EQ(t1->GetTableRowCount(), 2u);
    for (CZovODXTable* table : {static_cast<CZovODXTable*>(t1.Get()), static_cast<CZovODXTable*>(t2.Get())})
        Resolve(*table->GetTableRowByIndex(1));

    // Marking starts at T1 alone, so T2 can only get its mark through the rows.
    storage.MarkTable(t1.Get(), nullptr);
    EXPECT_EQ(storage.GetMark(t1.Get()), 1);
    EXPECT_EQ(storage.GetMark(t2.Get()), 1);
}

TEST_F(WriteMarks, StructureThatContainsItselfEnds) {
    auto* structure = new ZovODXTesting::Structure();
    structure->Identify(u"S", u"STRUCT", project.Number(u"STRUCT"));
    // Keeps the structure alive to the end of the test, as the code below uses the raw pointer.
    CPtrOwn<CZovODXDopBase> owner(structure);
    auto* value = new ZovODXTesting::Value();
    value->Identify(u"V", u"V", project.Number(u"V"));
    // Closes the loop: the structure's only parameter has the structure itself as its DOP.
    value->setDopRef(structure->getNumericId());
    CZovODXParamContainer::ParamList params;
    params.AddTail(CPtrOwn<CZovODXParam>(value));
    structure->setParams(params);
    project.Enter(*structure);
    Resolve(*value);
    // Makes sure the loop really exists; with an unresolved reference, MarkDop would end without
    // ever meeting a cycle.
    ASSERT_EQ(value->GetDop(nullptr).Get(), structure);

    storage.MarkDop(structure, nullptr);
    EXPECT_EQ(storage.GetMark(structure), 1);
}

}  // namespace
