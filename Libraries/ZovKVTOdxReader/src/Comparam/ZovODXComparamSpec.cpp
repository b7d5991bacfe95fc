/*
 * Holds a list of comparams with their DOPs and unit spec, and finds a comparam by position or by
 * ID. The ID lookup goes through m_idIndex, which is derived from m_comparams and not stored.
 * ReadObject and setComparams therefore both clear the index, change the list and rebuild the
 * index, and any new code that changes the list must do the same.
 */
#include "ZovKVTOdxReader/ZovODXComparamSpec.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"
#include "ZovKVTOdxReader/ZovODXStorageResolver.h"

#include "ZovODXIdMaps.h"
#include "ZovODXOwnedLists.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXComparamSpec)

CZovODXComparamSpec::CZovODXComparamSpec() = default;

CZovODXComparamSpec::~CZovODXComparamSpec() {
    // The index refers to the comparams' own IDs: it goes before them.
    m_idIndex.RemoveAll();
}

void CZovODXComparamSpec::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteOwnedArray(m_dops);
    odx.WriteOwnedArray(m_comparams);
    odx.WriteOwned(m_unitSpec);
    CZovODXCategory::WriteObject(storage);
}

void CZovODXComparamSpec::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    // Without a file nothing changes: the lists, the index and the category base all keep their
    // state.
    if (!odx.GetFile()) return;
    odx.ReadVersion();
    odx.ReadOwnedArraySingle(m_dops);
    // The index is emptied while the old comparams, whose IDs it refers to, are still in the list.
    m_idIndex.RemoveAll();
    odx.ReadOwnedArraySingle(m_comparams);
    RebuildIdIndex();
    odx.ReadOwned(m_unitSpec);
    CZovODXCategory::ReadObject(storage);
}

Zov::Pointer::CPtrUse<CZovODXComparam> CZovODXComparamSpec::GetComparamById(const std::u16string& id) const {
    return m_idIndex.Get(id);
}

Zov::Pointer::CPtrUse<CZovODXComparam> CZovODXComparamSpec::GetComparamByIndex(uint32_t index) const {
    return ZovODXLists::At<CZovODXComparam>(m_comparams, index);
}

uint32_t CZovODXComparamSpec::GetComparamCount() const { return ZovODXLists::Count(m_comparams); }

void CZovODXComparamSpec::setDops(const DopList& dops) { ZovODXLists::Replace(m_dops, dops); }

void CZovODXComparamSpec::setComparams(const ComparamList& comparams) {
    m_idIndex.RemoveAll();
    ZovODXLists::Replace(m_comparams, comparams);
    RebuildIdIndex();
}

void CZovODXComparamSpec::setUnitSpec(Zov::Pointer::CPtrOwn<CZovODXUnitSpec> unitSpec) { m_unitSpec = unitSpec; }

void CZovODXComparamSpec::RebuildIdIndex() {
    m_idIndex.RemoveAll();
    // Null entries are skipped, so the index can hold fewer entries than GetComparamCount reports.
    for (const auto& comparam : m_comparams)
        if (comparam) ZovODXIdMaps::InsertOrReplace(m_idIndex, comparam->GetID(), comparam.Get());
}
