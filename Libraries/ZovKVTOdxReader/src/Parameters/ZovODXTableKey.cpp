/*
 * Describes a parameter that points at a table and a table row through numeric ids, which
 * PostProcess turns into objects. The setters or ReadObject supply the ids first; PostProcess then
 * looks them up in the element table, and GetTable and GetTableRow hand out what it found. The
 * data type is not stored here but taken from the table's key DOP.
 */
#include "ZovKVTOdxReader/ZovODXTableKey.h"

#include "ZovKVTOdxReader/ZovODXDataObjectProp.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXTable.h"
#include "ZovKVTOdxReader/ZovODXTableRow.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXTableKey)

CZovODXTableKey::CZovODXTableKey() = default;
CZovODXTableKey::~CZovODXTableKey() = default;

CZovODXTableKey& CZovODXTableKey::operator=(const CZovODXTableKey& other) {
    CZovODXPositionableParam::operator=(other);
    m_table = other.m_table;
    m_tableRow = other.m_tableRow;
    return *this;
}

void CZovODXTableKey::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    // ReadObject takes the two references in this same order, table before row.
    m_table.Write(odx);
    m_tableRow.Write(odx);
    CZovODXPositionableParam::WriteObject(storage);
}

void CZovODXTableKey::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    m_table.Read(odx);
    m_tableRow.Read(odx);
    CZovODXPositionableParam::ReadObject(storage);
}

enumDataType CZovODXTableKey::fn_GetDiagCodedType() const {
    // Two links can be absent: the table, when its reference is not resolved, and the key DOP of a
    // table that has none. Either gives DATATYPE_NONE.
    if (!m_table.Get()) return DATATYPE_NONE;
    Zov::Pointer::CPtrUse<CZovODXDataObjectProp> keyDop = m_table.Get()->GetKeyDop();
    return keyDop ? keyDop->fn_GetDiagCodedType() : DATATYPE_NONE;
}

Zov::Pointer::CPtrUse<CZovODXTable> CZovODXTableKey::GetTable() const { return m_table.Get(); }
Zov::Pointer::CPtrUse<CZovODXTableRow> CZovODXTableKey::GetTableRow() const { return m_tableRow.Get(); }

void CZovODXTableKey::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
    m_table.Resolve(elements, this);
    m_tableRow.Resolve(elements, this);
}

void CZovODXTableKey::setTableRef(uint32_t numericId) { m_table.SetId(numericId); }
void CZovODXTableKey::setTableRowRef(uint32_t numericId) { m_tableRow.SetId(numericId); }
uint32_t CZovODXTableKey::GetTableId() const { return m_table.GetId(); }
uint32_t CZovODXTableKey::GetTableRowId() const { return m_tableRow.GetId(); }
