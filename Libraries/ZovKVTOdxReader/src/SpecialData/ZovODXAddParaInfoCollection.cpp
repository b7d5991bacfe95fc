/*
 * Owns a named list of entries and offers them by position or by name. The name index holds plain
 * pointers to entries owned by m_entries, so both ways of filling the list, ReadObject and
 * setParams, clear the index first and rebuild it afterwards.
 */
#include "ZovKVTOdxReader/ZovODXAddParaInfoCollection.h"

#include "ZovODXOwnedLists.h"

#include "ZovKVTOdxReader/ZovODXStorageResolver.h"
#include "ZovKVTOdxReader/ZovODXStorage2.h"

ZOV_ODX_REGISTER_STORABLE(CZovODXAddParaInfoCollection)

using Zov::Collection::CWideStringRef;

CZovODXAddParaInfoCollection::CZovODXAddParaInfoCollection() : m_nameIndex(NAME_INDEX_BUCKETS) {}

CZovODXAddParaInfoCollection::~CZovODXAddParaInfoCollection() = default;

void CZovODXAddParaInfoCollection::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    odx.WriteString(m_name);
    odx.WriteOwnedArray(m_entries);
    CZovODXBase::WriteObject(storage);
}

void CZovODXAddParaInfoCollection::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    odx.ReadString(m_name);
    // Without a file the entries and their index stay as they are, while the base class part is
    // still read.
    if (odx.GetFile()) {
        m_nameIndex.RemoveAll();
        odx.ReadOwnedArraySingle(m_entries);
        RebuildNameIndex();
    }
    CZovODXBase::ReadObject(storage);
}

uint32_t CZovODXAddParaInfoCollection::GetAddParaInfoCount() const { return ZovODXLists::Count(m_entries); }

Zov::Pointer::CPtrUse<CZovODXAddParaInfo> CZovODXAddParaInfoCollection::GetAddParaInfoByIndex(uint32_t index) const {
    return ZovODXLists::At<CZovODXAddParaInfo>(m_entries, index);
}

Zov::Pointer::CPtrUse<CZovODXAddParaInfo> CZovODXAddParaInfoCollection::GetAddParaInfoByName(
    const std::u16string& name) const {
    // Find gives the address of the stored pointer, or null for an unknown name, which becomes an
    // empty result.
    CZovODXAddParaInfo* const* found = m_nameIndex.Find(name);
    return found ? Zov::Pointer::CPtrUse<CZovODXAddParaInfo>(*found) : Zov::Pointer::CPtrUse<CZovODXAddParaInfo>();
}

// Passes the type on as a default: entries that already have a type keep it.
void CZovODXAddParaInfoCollection::OverwriteDataType(enumDataType dataType) {
    for (const auto& entry : m_entries)
        if (entry) entry->OverwriteDataType(dataType);
}

void CZovODXAddParaInfoCollection::setName(const std::u16string& name) { m_name = name; }

void CZovODXAddParaInfoCollection::setParams(const EntryList& entries) {
    // Cleared before the entries are replaced, so the index does not point at entries that Replace
    // may release.
    m_nameIndex.RemoveAll();
    ZovODXLists::Replace(m_entries, entries);
    RebuildNameIndex();
}

// Uses the names the entries have at this moment, so they need their final names before this runs.
// With entries named A, B, A, a lookup of A finds the third, yet all three remain reachable by
// index. Empty slots are skipped.
void CZovODXAddParaInfoCollection::RebuildNameIndex() {
    m_nameIndex.RemoveAll();
    // A later entry with an equal name replaces the earlier one's value.
    for (const auto& entry : m_entries)
        if (entry) m_nameIndex.SetAt(CWideStringRef(entry->GetName()), entry.Get());
}
