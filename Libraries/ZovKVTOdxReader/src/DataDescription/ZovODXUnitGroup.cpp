/*
 * Groups units under a category by reference. Two lists run in parallel: the numbers of the units,
 * which are what is stored, and the resolved pointers. Reading and setUnitRefs fill the number
 * list and give the pointer list an empty slot for each number; PostProcess then fills the slots
 * from the element table. Every change has to keep both lists at the same length.
 */
#include "ZovKVTOdxReader/ZovODXUnitGroup.h"

#include "ZovODXOwnedLists.h"

#include "ZovKVTOdxReader/ZovODXResolveNumericRef.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXUnitGroup)

CZovODXUnitGroup::CZovODXUnitGroup() = default;
CZovODXUnitGroup::~CZovODXUnitGroup() = default;

void CZovODXUnitGroup::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.Write(m_category);
    // Reference list: the count, then each target's number (resolved targets carry the same one).
    odx.WriteCount(m_unitIds.GetCount());
    for (uint32_t id : m_unitIds) odx.Write(id);
    CZovODXElementId::WriteObject(storage);
}

void CZovODXUnitGroup::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.Read(m_category);
    if (odx.GetFile()) {
        odx.ReadIdArray(m_unitIds);
        m_units.RemoveAll();
        if (m_unitIds.GetCount() != 0) m_units.SetSegmentSize(m_unitIds.GetCount());
        // One empty slot per number, since PostProcess writes by index and does not add.
        for (int32_t i = 0; i < m_unitIds.GetCount(); ++i) m_units.Add({});
    }
    CZovODXElementId::ReadObject(storage);
}

// Counts the slots, so units not resolved yet are included.
uint32_t CZovODXUnitGroup::GetUnitCount() const { return ZovODXLists::Count(m_units); }

Zov::Pointer::CPtrUse<CZovODXUnit> CZovODXUnitGroup::GetUnitByIndex(uint32_t index) const {
    return ZovODXLists::At<CZovODXUnit>(m_units, index);
}

// Entry i of the numbers fills slot i of the pointers, so the order of the units and any repeated
// number are kept.
void CZovODXUnitGroup::PostProcess(const CZovODXElementTable& elements, uint32_t& /*failure*/) {
    for (int32_t i = 0; i < m_unitIds.GetCount(); ++i)
        m_units.SetAt(i, ResolveNumericRef<CZovODXUnit>(elements, m_unitIds.GetAt(i), this));
}

void CZovODXUnitGroup::setCategory(enumGroupCategory category) { m_category = category; }

// The own lists are emptied before the argument is walked, so it must not be this group's own
// number list.
void CZovODXUnitGroup::setUnitRefs(const IdList& numericIds) {
    m_unitIds.RemoveAll();
    m_units.RemoveAll();
    const int32_t count = numericIds.GetCount();
    if (count != 0) {
        m_unitIds.SetSegmentSize(count);
        m_units.SetSegmentSize(count);
    }
    for (uint32_t id : numericIds) {
        m_unitIds.Add(id);
        // For numbers 7 and 9 the group holds two empty slots until PostProcess runs.
        m_units.Add({});
    }
}
