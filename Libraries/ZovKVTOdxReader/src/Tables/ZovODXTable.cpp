/*
 * Persists a table with a key data object property and rows from two lists, numbered references
 * and owned objects, which callers see as one sequence with the references first. Owned rows are
 * told the table's number when they are set, while the key and the referenced rows are known by
 * number until PostProcess resolves them. The storage form puts the key reference, owned rows and
 * row references ahead of the CZovODXElementId part.
 */
#include "ZovKVTOdxReader/ZovODXTable.h"

#include "ZovODXOwnedLists.h"

#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXTableRow.h"

using Zov::Pointer::CPtrUse;

ZOV_ODX_REGISTER_STORABLE(CZovODXTable)

CZovODXTable::CZovODXTable() = default;
CZovODXTable::~CZovODXTable() = default;

void CZovODXTable::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    m_keyDop.Write(odx);
    odx.WriteOwnedArray(m_rows);
    // ReadObject takes this count and the references after it as one array of numbers, so the two
    // must change together.
    odx.WriteCount(m_rowRefs.GetCount());
    for (const auto& ref : m_rowRefs) ref.Write(odx);
    CZovODXElementId::WriteObject(storage);
}

void CZovODXTable::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    m_keyDop.Read(odx);
    odx.ReadOwnedArraySingle(m_rows);
    // A storage without a file leaves the present row references untouched.
    if (odx.GetFile()) {
        CZovODXStorage2::IdArray ids;
        odx.ReadIdArray(ids);
        m_rowRefs.RemoveAll();
        if (ids.GetCount() != 0) m_rowRefs.SetSegmentSize(ids.GetCount());
        for (uint32_t id : ids) {
            CZovODXNumericRef<CZovODXTableRow> ref;
            ref.SetId(id);
            m_rowRefs.Add(ref);
        }
    }
    CZovODXElementId::ReadObject(storage);
}

uint32_t CZovODXTable::GetTableRowCount() const {
    return ZovODXLists::Count(m_rowRefs) + ZovODXLists::Count(m_rows);
}

CPtrUse<CZovODXTableRow> CZovODXTable::GetTableRowByIndex(uint32_t index) const {
    const uint32_t refs = ZovODXLists::Count(m_rowRefs);
    // With 3 references and 2 owned rows, index 2 is the last reference and index 3 is owned row
    // 0.
    if (index < refs) return m_rowRefs.GetAt(int32_t(index)).Get();
    return ZovODXLists::At<CZovODXTableRow>(m_rows, index - refs);
}

CPtrUse<CZovODXDataObjectProp> CZovODXTable::GetKeyDop() const { return m_keyDop.Get(); }

void CZovODXTable::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
    m_keyDop.Resolve(elements, this);
    for (int32_t i = 0; i < m_rowRefs.GetCount(); ++i) m_rowRefs.GetAt(i).Resolve(elements, this);
}

void CZovODXTable::setKeyDopRef(uint32_t numericId) { m_keyDop.SetId(numericId); }

// The table's number is read here and copied into each row, so it must be set before this call; a
// later change does not reach the rows. Empty entries are skipped.
void CZovODXTable::setTableRows(const RowList& rows) {
    ZovODXLists::Replace(m_rows, rows);
    // Each row names this table by number, resolved with the row's other references (a table
    // without a number leaves its rows without a table).
    for (const auto& row : m_rows)
        if (row) row->setTableRef(getNumericId());
}

// Replaces the whole list. Unlike setTableRows it does not touch the rows, which keep whatever
// table reference they carry.
void CZovODXTable::setTableRowRefs(const RowRefList& numericIds) {
    m_rowRefs.RemoveAll();
    if (numericIds.GetCount() != 0) m_rowRefs.SetSegmentSize(numericIds.GetCount());
    for (uint32_t id : numericIds) {
        CZovODXNumericRef<CZovODXTableRow> ref;
        ref.SetId(id);
        m_rowRefs.Add(ref);
    }
}
