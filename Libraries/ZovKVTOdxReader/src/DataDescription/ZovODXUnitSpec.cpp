/*
 * Owns the unit groups, units and physical dimensions of a unit specification. The three lists are
 * written one after another as owned arrays ahead of the CZovODXBase data. On reading, each passes
 * through a helper that drops the empty entries, so a list may come back shorter than it was
 * written and an index need not survive a round trip.
 */
#include "ZovKVTOdxReader/ZovODXUnitSpec.h"

#include "ZovODXOwnedLists.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXUnitSpec)

namespace {

// Entries that the chapter did not hold were written as class id 0; they are dropped.
template <class T>
void ReadSelective(CZovODXStorage2& odx, CZovODXUnitSpec::Owned<T>& list) {
    // Without a file the present list is kept.
    if (!odx.GetFile()) return;
    // The array is read into a list of its own, empty entries included, and just the present ones
    // reach the member: entries A, none, B leave A and B.
    CZovODXUnitSpec::Owned<T> read;
    odx.ReadOwnedArraySingle(read);
    ZovODXLists::KeepPresent(list, read);
}

}  // namespace

CZovODXUnitSpec::CZovODXUnitSpec() = default;
CZovODXUnitSpec::~CZovODXUnitSpec() = default;

void CZovODXUnitSpec::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    // All three lists are written with the same flag, and each is read back through ReadSelective,
    // which copes with entries left out.
    odx.WriteOwnedArray(m_unitGroups, true);
    odx.WriteOwnedArray(m_units, true);
    odx.WriteOwnedArray(m_physicalDimensions, true);
    CZovODXBase::WriteObject(storage);
}

void CZovODXUnitSpec::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    // Groups, units, dimensions: the arrays must be read in the order they were written.
    ReadSelective(odx, m_unitGroups);
    ReadSelective(odx, m_units);
    ReadSelective(odx, m_physicalDimensions);
    CZovODXBase::ReadObject(storage);
}

uint32_t CZovODXUnitSpec::GetUnitGroupCount() const { return ZovODXLists::Count(m_unitGroups); }

Zov::Pointer::CPtrUse<CZovODXUnitGroup> CZovODXUnitSpec::GetUnitGroupByIndex(uint32_t index) const {
    return ZovODXLists::At<CZovODXUnitGroup>(m_unitGroups, index);
}

uint32_t CZovODXUnitSpec::GetUnitCount() const { return ZovODXLists::Count(m_units); }

Zov::Pointer::CPtrUse<CZovODXUnit> CZovODXUnitSpec::GetUnitByIndex(uint32_t index) const {
    return ZovODXLists::At<CZovODXUnit>(m_units, index);
}

// The setters for the three lists hand over to the same Replace helper, with the member as its
// target.
void CZovODXUnitSpec::setUnitGroups(const OwnedList<CZovODXUnitGroup>& groups) {
    ZovODXLists::Replace(m_unitGroups, groups);
}

void CZovODXUnitSpec::setUnits(const OwnedList<CZovODXUnit>& units) { ZovODXLists::Replace(m_units, units); }

void CZovODXUnitSpec::setPhysicalDimensions(const OwnedList<CZovODXPhysicalDimension>& dimensions) {
    ZovODXLists::Replace(m_physicalDimensions, dimensions);
}
