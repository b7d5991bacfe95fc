/*
 * Persists a table row: its key text and numbered references to its structure and to the table it
 * belongs to. The numbers come from the setters, where CZovODXTable::setTableRows supplies the
 * table's, or from storage. PostProcess resolves both against the element table, after which
 * GetStructure and GetTable can hand out the objects.
 */
#include "ZovKVTOdxReader/ZovODXTableRow.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStructure.h"
#include "ZovKVTOdxReader/ZovODXTable.h"

using Zov::Pointer::CPtrUse;

ZOV_ODX_REGISTER_STORABLE(CZovODXTableRow)

CZovODXTableRow::CZovODXTableRow() = default;
CZovODXTableRow::~CZovODXTableRow() = default;

void CZovODXTableRow::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteString(m_key);
    m_structure.Write(odx);
    // The table is stored as a reference, so a row read back names its table without setTableRows
    // being called again.
    m_table.Write(odx);
    CZovODXElementId::WriteObject(storage);
}

void CZovODXTableRow::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.ReadString(m_key);
    // Structure before table, as written; both are references, so swapped reads would mix up their
    // numbers.
    m_structure.Read(odx);
    m_table.Read(odx);
    CZovODXElementId::ReadObject(storage);
}

std::u16string CZovODXTableRow::GetKey() const { return m_key; }
CPtrUse<CZovODXStructure> CZovODXTableRow::GetStructure() const { return m_structure.Get(); }
CPtrUse<CZovODXTable> CZovODXTableRow::GetTable() const { return m_table.Get(); }

void CZovODXTableRow::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
    m_structure.Resolve(elements, this);
    // The table has to be in the element table under its number for this link to be found.
    m_table.Resolve(elements, this);
}

void CZovODXTableRow::setKey(const CZovODXText& key) { m_key = key; }
void CZovODXTableRow::setTableRef(uint32_t numericId) { m_table.SetId(numericId); }
void CZovODXTableRow::setStructureRef(uint32_t numericId) { m_structure.SetId(numericId); }
uint32_t CZovODXTableRow::GetStructureId() const { return m_structure.GetId(); }
uint32_t CZovODXTableRow::GetTableId() const { return m_table.GetId(); }
