/*
 * Keeps an ordered list of parameters and finds them by index or short name. From
 * INDEXED_FROM_COUNT entries on, a hash index speeds up the name lookup; shorter lists are
 * scanned. The index refers to strings and objects held by the parameters, so each change of the
 * list drops it first and rebuilds it afterwards.
 */
#include "ZovKVTOdxReader/ZovODXParamContainer.h"

#include "ZovODXOwnedLists.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"

using Zov::Collection::CWideStringRef;
using Zov::Pointer::CPtrUse;

CZovODXParamContainer::CZovODXParamContainer() = default;

CZovODXParamContainer::CZovODXParamContainer(const CZovODXParamContainer& other)
    : CZovODXParamCollection(other), m_params(other.m_params) {
    // The copy builds an index over its own list instead of taking the other's.
    RebuildIndex();
}

CZovODXParamContainer& CZovODXParamContainer::operator=(const CZovODXParamContainer& other) {
    if (this == &other) return *this;
    // The index names strings of the parameters about to be released.
    m_shortNameIndex.reset();
    m_params = other.m_params;
    RebuildIndex();
    return *this;
}

// Dropped explicitly so that the index is gone before the parameters, whatever the order of the
// members.
CZovODXParamContainer::~CZovODXParamContainer() { m_shortNameIndex.reset(); }

uint32_t CZovODXParamContainer::GetParamCount() const { return ZovODXLists::Count(m_params); }

CPtrUse<CZovODXParam> CZovODXParamContainer::GetParamByIndex(uint32_t index) const {
    return ZovODXLists::At<CZovODXParam>(m_params, index);
}

// Both ways give the same answer. For the names A, B, A the scan starts at index 2 and returns the
// last A; in the index the later SetAt has replaced the first. An unknown name gives an empty
// pointer.
CPtrUse<CZovODXParam> CZovODXParamContainer::GetParamByShortName(const std::u16string& shortName) const {
    if (m_shortNameIndex) {
        CZovODXParam* const* found = m_shortNameIndex->Find(shortName);
        return found ? CPtrUse<CZovODXParam>(*found) : CPtrUse<CZovODXParam>();
    }
    // The later of equal short names wins, as in the index.
    for (int32_t i = m_params.GetCount() - 1; i >= 0; --i) {
        CZovODXParam* param = m_params.GetAt(i).Get();
        if (param && param->GetShortName() == shortName) return CPtrUse<CZovODXParam>(param);
    }
    return {};
}

void CZovODXParamContainer::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteOwnedArray(m_params);
}

void CZovODXParamContainer::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    // Without a file the version has been read, but the present parameters and their index stay as
    // they are.
    if (!odx.GetFile()) return;
    m_shortNameIndex.reset();
    odx.ReadOwnedArraySingle(m_params);
    RebuildIndex();
}

void CZovODXParamContainer::setParams(const ParamList& params) {
    // The index goes before Replace, which may release the parameters whose names it refers to.
    m_shortNameIndex.reset();
    ZovODXLists::Replace(m_params, params);
    RebuildIndex();
}

void CZovODXParamContainer::RebuildIndex() {
    m_shortNameIndex.reset();
    // Short lists leave the index null, and that null is what sends GetParamByShortName to the
    // scan.
    if (m_params.GetCount() < INDEXED_FROM_COUNT) return;
    m_shortNameIndex = std::make_unique<ShortNameIndex>(SHORT_NAME_BUCKETS);
    // An empty entry (stored with class id 0) keeps its place in the array but has no name.
    for (const auto& param : m_params)
        if (param) m_shortNameIndex->SetAt(CWideStringRef(param->GetShortName()), param.Get());
}
