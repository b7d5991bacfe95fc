/*
 * Tests tables, their rows, and the parameters that refer to them, both in memory and through the
 * stream. A table holds its own rows as objects and others as numbers, and a row holds the number
 * of its table, so PostProcess has to run on tables and rows to turn these numbers into pointers.
 * Helpers build rows and lists, spell out a row's bytes, and imitate the load of a whole chapter
 * in two passes. The numbers in the tests tell the cases apart: 0 for no reference, a number
 * unknown to the element table, and a number that names an object of another class.
 */
#include "OdxParamTestSupport.h"

#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"
#include "ZovKVTOdxReader/ZovODXElementIdNotFoundException.h"
#include "ZovKVTOdxReader/ZovODXObjectNotFoundException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace {

using namespace ParamTest;
namespace T = ZovODXTesting;
using Access = ZovODXModelTestAccess;

// A DOP with a physical type, as the data type that a table key reports is taken from the DOP its
// table refers to.
CPtrOwn<CZovODXDataObjectProp> TableDop(uint32_t numericId, enumDataType type) {
    auto* dop = new CZovODXDataObjectProp();
    Access::Identify(*dop, u"KEY_DOP", u"ID_KEY_DOP", numericId);
    auto* physical = new PhysicalType();
    physical->setBaseDataType(type);
    Access::SetPhysicalType(*dop, CPtrOwn<CZovODXPhysicalType>(physical));
    return CPtrOwn<CZovODXDataObjectProp>(dop);
}

// Structure number 0 means that the row has no structure. The row gets no table number here;
// setTableRows sets it later.
CPtrOwn<CZovODXTableRow> Row(const std::u16string& shortName, uint32_t numericId, const std::u16string& key,
                             uint32_t structureId) {
    auto* row = new T::TableRow();
    row->Identify(shortName, u"ID_" + shortName, numericId);
    row->setKey(key);
    row->setStructureRef(structureId);
    return CPtrOwn<CZovODXTableRow>(row);
}

// The list shares the row objects with the caller, so tests can keep a row and compare its address
// with what the table returns.
CZovODXTable::RowList Rows(std::initializer_list<CPtrOwn<CZovODXTableRow>> rows) {
    CZovODXTable::RowList list;
    for (const auto& r : rows) list.AddTail(r);
    return list;
}

CZovODXTable::RowRefList Refs(std::initializer_list<uint32_t> ids) {
    CZovODXTable::RowRefList list;
    for (uint32_t id : ids) list.AddTail(id);
    return list;
}

// The table number is a separate argument and not taken from the row, so that tests can build
// streams whose number differs from the one the row holds.
void RowBytes(ByteWriter& w, Strings& s, const CZovODXTableRow& row, uint32_t tableId) {
    w.U32(0x100d1);
    w.U32(1);
    w.U32(s(row.GetKey()));
    w.U32(row.GetStructureId());
    w.U32(tableId);
    ElementLevel(w, s, row.GetShortName(), u"", row.GetID(), row.getNumericId());
}

// Enters every object a chapter read into an element table and post-processes it, as the binary
// loader does; `reversed` post-processes in the opposite order.
void LoadLikeTheBinaryLoader(CZovODXStorage2& storage, Elements& table, bool reversed) {
    // The pointers are copied out so that their order can be turned round; the storage goes on
    // owning the objects.
    std::vector<CZovODXBase*> objects;
    for (const auto& object : storage.GetReadObjects()) objects.push_back(object.Get());
    // All elements have to be in the table before the first PostProcess. A row and its table refer
    // to each other's surroundings by number, so with a single pass one of them could look up an
    // object not yet entered.
    for (CZovODXBase* object : objects)
        if (auto* element = dynamic_cast<CZovODXElementId*>(object)) table.Add(*element);
    if (reversed) std::reverse(objects.begin(), objects.end());
    for (CZovODXBase* object : objects)
        if (auto* p = dynamic_cast<IZovODXPostProcessable*>(object)) p->PostProcess(table.elements, table.failure);
}

TEST(Table, NewObjectsHaveTheirDefaults) {
    CZovODXTable table;
    EXPECT_EQ(table.GetClassId(), 0xf0d1u);
    EXPECT_EQ(table.getNumericId(), 0u);
    EXPECT_EQ(table.GetTableRowCount(), 0u);
    EXPECT_FALSE(table.GetTableRowByIndex(0));
    EXPECT_FALSE(table.GetKeyDop());
    CZovODXTableRow row;
    EXPECT_EQ(row.GetClassId(), 0x100d1u);
    EXPECT_EQ(row.getNumericId(), 0u);
    EXPECT_EQ(row.GetKey(), u"");
    EXPECT_FALSE(row.GetStructure());
    EXPECT_FALSE(row.GetTable());
}

TEST(Table, ReferencedRowsComeBeforeOwnRows) {
    Elements elements;
    T::Table other;
    other.Identify(u"OTHER", u"ID_OTHER", 70);
    auto foreign = Row(u"FOREIGN", 71, u"9", 0);
    // This makes OTHER the owner of the row and writes number 70 into it. The later reference from
    // T must not change that.
    other.setTableRows(Rows({foreign}));
    elements.Add(other);
    elements.Add(*foreign);

    T::Table table;
    table.Identify(u"T", u"ID_T", 60);
    auto first = Row(u"R1", 61, u"1", 0);
    auto second = Row(u"R2", 62, u"2", 0);
    table.setTableRows(Rows({first, second}));
    table.setTableRowRefs(Refs({71}));
    elements.Add(table);
    table.PostProcess(elements.elements, elements.failure);
    // The table resolves its row references, but a row finds its table in its own PostProcess, so
    // the rows whose table is checked need this call.
    for (CZovODXTableRow* row : {foreign.Get(), first.Get()}) row->PostProcess(elements.elements, elements.failure);
    // One referenced row and two own rows: the reference takes index 0, the own rows 1 and 2, and
    // index 3 is past the end.
    EXPECT_EQ(table.GetTableRowCount(), 3u);
    EXPECT_EQ(table.GetTableRowByIndex(0).Get(), foreign.Get());
    EXPECT_EQ(table.GetTableRowByIndex(1).Get(), first.Get());
    EXPECT_EQ(table.GetTableRowByIndex(2).Get(), second.Get());
    EXPECT_FALSE(table.GetTableRowByIndex(3));
    // A row that a table only refers to keeps the table that owns it.
    EXPECT_EQ(foreign->GetTable().Get(), &other);
    EXPECT_EQ(first->GetTable().Get(), &table);

    T::Table dangling;
    dangling.Identify(u"D", u"ID_D", 63);
    // Number 99 is unknown to the element table, while 70 below names a table where a row is
    // needed, so the two throw different exceptions.
    dangling.setTableRowRefs(Refs({99}));
    EXPECT_THROW(dangling.PostProcess(elements.elements, elements.failure), CZovODXElementIdNotFoundException);
    T::Table wrongClass;
    wrongClass.setTableRowRefs(Refs({70}));
    EXPECT_THROW(wrongClass.PostProcess(elements.elements, elements.failure), CZovODXObjectNotFoundException);
}

TEST(Table, GoldenBytesAndRoundTrip) {
    Strings s;
    T::Table table;
    table.Identify(u"T", u"ID_T", 60);
    table.setKeyDopRef(20);
    auto first = Row(u"R1", 61, u"1", 30);
    auto second = Row(u"R2", 62, u"2", 31);
    table.setTableRows(Rows({first, second}));
    // A reference of 0 is kept in the list; it counts as an entry and is written like the others.
    table.setTableRowRefs(Refs({71, 0}));

    ByteWriter w;
    w.U32(0xf0d1);
    w.U32(1);
    w.U32(20);
    // The stream holds the own rows before the references, the reverse of the order by index. The
    // number 60 in each row comes from setTableRows.
    w.U64(2);
    RowBytes(w, s, *first, 60);
    RowBytes(w, s, *second, 60);
    w.U64(2);
    w.U32(71);
    w.U32(0);
    ElementLevel(w, s, u"T", u"", u"ID_T", 60);
    const std::vector<uint8_t> bytes = WriteTagged(s.table, table);
    EXPECT_EQ(bytes, w.Data());

    bool atEnd = false;
    auto back = ReadTagged<CZovODXTable>(s.table, bytes, &atEnd);
    EXPECT_TRUE(atEnd);
    ASSERT_TRUE(back);
    // Two references and two own rows make four, so the own rows start at index 2 even while the
    // references are unresolved.
    EXPECT_EQ(back->GetTableRowCount(), 4u);
    // References are unresolved until PostProcess; own rows are there at once.
    EXPECT_FALSE(back->GetTableRowByIndex(0));
    EXPECT_EQ(back->GetTableRowByIndex(2)->GetShortName(), u"R1");
    EXPECT_EQ(back->GetTableRowByIndex(3)->GetKey(), u"2");
    EXPECT_EQ(back->GetTableRowByIndex(3)->GetTableId(), 60u);
    // Still unresolved, the references are written back from their stored numbers, including the
    // 0.
    EXPECT_EQ(WriteTagged(s.table, *back), bytes);
}

// A row names its table by the number the table has when it gets its rows; the reference is
// resolved with the row's others. A table without a number leaves its rows without a table, even
// when it is numbered later.
TEST(Table, RowsNameTheNumberTheirTableHasWhenTheyAreSet) {
    Strings s;
    Elements elements;
    T::Table table;
    table.Identify(u"T", u"ID_T", 60);
    auto row = Row(u"R", 61, u"1", 0);
    table.setTableRows(Rows({row}));
    // The number is in the row as soon as the rows are set, before any PostProcess.
    EXPECT_EQ(row->GetTableId(), 60u);
    EXPECT_FALSE(row->GetTable());  // until the row is post-processed
    elements.Add(table);
    elements.Add(*row);
    table.PostProcess(elements.elements, elements.failure);
    row->PostProcess(elements.elements, elements.failure);
    EXPECT_EQ(row->GetTable().Get(), &table);
    // The stream holds the table's number in the row.
    ByteWriter w;
    RowBytes(w, s, *row, 60);
    EXPECT_EQ(WriteTagged(s.table, *row), w.Data());

    T::Table unnumbered;
    auto orphan = Row(u"O", 63, u"2", 0);
    // The order matters: the table still has number 0 here, and the row takes that 0. Identify on
    // the next line does not reach rows already set, so the orphan never points to this table.
    unnumbered.setTableRows(Rows({orphan}));
    unnumbered.Identify(u"U", u"ID_U", 62);
    elements.Add(unnumbered);
    unnumbered.PostProcess(elements.elements, elements.failure);
    orphan->PostProcess(elements.elements, elements.failure);
    EXPECT_EQ(orphan->GetTableId(), 0u);
    EXPECT_FALSE(orphan->GetTable());
}

TEST(Table, RowsKnowTheirTableOnTheBinaryPathInEitherOrder) {
    Strings s;
    T::Table table;
    table.Identify(u"T", u"ID_T", 60);
    table.setTableRows(Rows({Row(u"R1", 61, u"1", 0), Row(u"R2", 62, u"2", 0)}));
    const std::vector<uint8_t> bytes = WriteTagged(s.table, table);

    // Rows stored without a table number get none from the table that holds them.
    ByteWriter unlinked;
    // The same table as above, but with 0 as table number in both rows, a stream that setTableRows
    // with table 60 would not give.
    unlinked.U32(0xf0d1);
    unlinked.U32(1);
    unlinked.U32(0);
    unlinked.U64(2);
    RowBytes(unlinked, s, *table.GetTableRowByIndex(0), 0);
    RowBytes(unlinked, s, *table.GetTableRowByIndex(1), 0);
    unlinked.U64(0);
    ElementLevel(unlinked, s, u"T", u"", u"ID_T", 60);

    for (const bool linked : {true, false}) {
        for (bool reversed : {false, true}) {
            Chapter in(s.table, linked ? bytes : unlinked.Data());
            CPtrOwn<CZovODXTable> read;
            // Read through the storage directly and not with ReadTagged, because the loader helper
            // needs the storage's list of the objects it has read.
            in.storage.ReadOwned(read);
            ASSERT_TRUE(read);
            Elements elements;
            LoadLikeTheBinaryLoader(in.storage, elements, reversed);
            ASSERT_EQ(read->GetTableRowCount(), 2u);
            // Four runs in all: linked rows find their table whichever is post-processed first,
            // and unlinked rows keep a null table in both orders.
            for (uint32_t i = 0; i < 2; ++i)
                EXPECT_EQ(read->GetTableRowByIndex(i)->GetTable().Get(), linked ? read.Get() : nullptr);
        }
    }
}

TEST(Table, RowResolvesItsStructure) {
    Elements elements;
    T::Structure structure;
    structure.Identify(u"S", u"ID_S", 30);
    elements.Add(structure);
    auto row = Row(u"R", 61, u"1", 30);
    row->PostProcess(elements.elements, elements.failure);
    EXPECT_EQ(row->GetStructure().Get(), &structure);
    // A stored table number that names nothing is an error of the row.
    auto orphan = Row(u"O", 62, u"2", 0);
    Strings s;
    ByteWriter w;
    // Number 64 is in no element table. The row has no structure to resolve, so the throw below
    // can come just from the lookup of the table.
    RowBytes(w, s, *orphan, 64);
    auto read = ReadTagged<CZovODXTableRow>(s.table, w.Data());
    ASSERT_TRUE(read);
    EXPECT_THROW(read->PostProcess(elements.elements, elements.failure), CZovODXElementIdNotFoundException);
    elements.Add(*row);
    // Number 61 is the row entered above, so the element is found but is not a structure.
    auto wrong = Row(u"W", 63, u"3", 61);
    EXPECT_THROW(wrong->PostProcess(elements.elements, elements.failure), CZovODXObjectNotFoundException);
}

TEST(Table, TableKeyReportsTheKeyDopsDataType) {
    Elements elements;
    auto dop = TableDop(20, DATATYPE_A_UINT32);
    elements.Add(*dop);
    T::Table withDop;
    withDop.Identify(u"T1", u"ID_T1", 60);
    withDop.setKeyDopRef(20);
    elements.Add(withDop);
    T::Table withoutDop;
    withoutDop.Identify(u"T2", u"ID_T2", 65);
    auto row = Row(u"R", 66, u"1", 0);
    // T2 has a row but no key DOP, the case in which a key has no type to report.
    withoutDop.setTableRows(Rows({row}));
    elements.Add(withoutDop);
    elements.Add(*row);
    withDop.PostProcess(elements.elements, elements.failure);
    withoutDop.PostProcess(elements.elements, elements.failure);
    EXPECT_EQ(withDop.GetKeyDop().Get(), dop.Get());
    EXPECT_FALSE(withoutDop.GetKeyDop());

    T::TableKey key;
    key.setTableRef(60);
    key.PostProcess(elements.elements, elements.failure);
    EXPECT_EQ(key.GetTable().Get(), &withDop);
    // The type is reached from the key through its table and that table's key DOP to the DOP's
    // physical type; both tables have been post-processed by now.
    EXPECT_EQ(key.fn_GetDiagCodedType(), DATATYPE_A_UINT32);
    T::TableKey keyWithRow;
    keyWithRow.setTableRef(65);
    keyWithRow.setTableRowRef(66);
    keyWithRow.PostProcess(elements.elements, elements.failure);
    EXPECT_EQ(keyWithRow.GetTableRow().Get(), row.Get());
    // The row does not help here: without a key DOP in the table the type is DATATYPE_NONE.
    EXPECT_EQ(keyWithRow.fn_GetDiagCodedType(), DATATYPE_NONE);
    T::TableKey wrongRow;
    // Number 65 is table T2, so it is found but rejected as a row.
    wrongRow.setTableRowRef(65);
    EXPECT_THROW(wrongRow.PostProcess(elements.elements, elements.failure), CZovODXObjectNotFoundException);
    EXPECT_EQ(elements.failure, 0u);
}

TEST(Table, OwnedRowOfAnotherClassIsRejected) {
    Strings s;
    ByteWriter w;
    w.U32(0xf0d1);
    w.U32(1);
    w.U32(0);
    w.U64(1);
    w.U32(0xf0d1);  // a table where a row belongs
    w.U32(1);
    EXPECT_THROW(ReadTagged<CZovODXTable>(s.table, w.Data()), Zov::Storage::CArchiveException);
}

TEST(Table, ValueParameterStandsForARow) {
    Elements elements;
    T::Structure structure;
    structure.Identify(u"S", u"ID_S", 30);
    elements.Add(structure);
    auto row = Row(u"ROW", 61, u"1", 30);
    // Row returns the model class, and the setter is used through the test class, hence the cast
    // back.
    dynamic_cast<T::TableRow&>(*row).setLongName(u"Row");
    // Needed before SetFromTableRow, so that the row already has the structure the parameter is to
    // stand for.
    row->PostProcess(elements.elements, elements.failure);

    T::Value value;
    value.Identify(u"V", u"ID_V", 5);
    value.setBytePosition(6);
    value.setBitPosition(2);
    // The parameter takes over the row's names and id. Its byte position counts as not set
    // afterwards, yet the stored 6 and the bit position 2 remain.
    value.SetFromTableRow(row.Get());
    EXPECT_EQ(value.GetShortName(), u"ROW");
    EXPECT_EQ(value.GetLongName(), u"Row");
    EXPECT_EQ(value.GetID(), u"ID_ROW");
    EXPECT_FALSE(value.GetHasBytePosition());
    EXPECT_EQ(value.GetBytePosition(), 6u);
    EXPECT_EQ(value.GetBitPosition(), 2u);
    // The row's structure serves as the parameter's DOP, and no argument is needed to find it. The
    // cast compares both pointers as the same base class.
    EXPECT_EQ(value.GetDop(nullptr).Get(), static_cast<CZovODXDopBase*>(&structure));
}

}  // namespace
