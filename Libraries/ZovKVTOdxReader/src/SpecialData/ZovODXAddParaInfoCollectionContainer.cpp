/*
 * Gathers collections while loading and then publishes them for lookup by position or name.
 * addCollection puts them in m_pending, where the getters do not see them; finalizeLoading moves
 * them into m_holder and indexes them. ReadObject fills a holder directly from storage instead. A
 * missing holder means there are no collections, and the getters then answer with 0 or an empty
 * pointer.
 */
#include "ZovKVTOdxReader/ZovODXAddParaInfoCollectionContainer.h"

#include "ZovODXOwnedLists.h"

#include "ZovKVTOdxReader/ZovODXStorage2.h"

#include "Zov/Collection/HashKey.h"
#include "Zov/Collection/HashTable.h"

using Zov::Collection::CWideStringRef;
using Zov::Pointer::CPtrOwn;
using Zov::Pointer::CPtrUse;

// The finished collections and their index by name. Exists only when there are collections.
struct CZovODXAddParaInfoCollectionContainer::Holder {
    Holder() : nameIndex(NAME_INDEX_BUCKETS) {}

    // Has to run after any change to the collections. When two share a name, the later one is
    // found by name and the earlier one just by its position.
    void RebuildIndex() {
        nameIndex.RemoveAll();
        for (const auto& collection : collections)
            if (collection) nameIndex.SetAt(CWideStringRef(collection->GetName()), collection.Get());
    }

    // The values are plain pointers and do not keep a collection alive; the array below owns them.
    Zov::Collection::CHashTable<CWideStringRef, const CWideStringRef&, CZovODXAddParaInfoCollection*,
                                CZovODXAddParaInfoCollection*>
        nameIndex;
    Zov::Collection::CArray<CPtrOwn<CZovODXAddParaInfoCollection>> collections;
};

CZovODXAddParaInfoCollectionContainer::CZovODXAddParaInfoCollectionContainer() = default;

// Takes over the holder alone: collections added to the other container but not yet finalized are
// not carried across.
CZovODXAddParaInfoCollectionContainer::CZovODXAddParaInfoCollectionContainer(
    const CZovODXAddParaInfoCollectionContainer& other)
    : IZovODXAddParaInfoCollectionContainer(other), m_holder(other.m_holder) {}

CZovODXAddParaInfoCollectionContainer& CZovODXAddParaInfoCollectionContainer::operator=(
    const CZovODXAddParaInfoCollectionContainer& other) {
    // The pending lists of both sides stay as they were.
    m_holder = other.m_holder;
    return *this;
}

CZovODXAddParaInfoCollectionContainer::~CZovODXAddParaInfoCollectionContainer() { m_pending.reset(); }

uint32_t CZovODXAddParaInfoCollectionContainer::GetParaInfoCollectionCount() const {
    return m_holder ? ZovODXLists::Count(m_holder->collections) : 0;
}

CPtrUse<CZovODXAddParaInfoCollection> CZovODXAddParaInfoCollectionContainer::GetParaInfoCollectionByIndex(
    uint32_t index) const {
    if (!m_holder) return {};
    return ZovODXLists::At<CZovODXAddParaInfoCollection>(m_holder->collections, index);
}

CPtrUse<CZovODXAddParaInfoCollection> CZovODXAddParaInfoCollectionContainer::GetParaInfoCollectionByName(
    const std::u16string& name) const {
    if (!m_holder) return {};
    CZovODXAddParaInfoCollection* const* found = m_holder->nameIndex.Find(name);
    return found ? CPtrUse<CZovODXAddParaInfoCollection>(*found) : CPtrUse<CZovODXAddParaInfoCollection>();
}

void CZovODXAddParaInfoCollectionContainer::WriteObject(Zov::Storage::CStorage& storage) const {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.WriteVersion(1);
    // This byte tells ReadObject whether an array follows. Pending collections are not written, so
    // finalizeLoading has to come before saving.
    odx.Write(uint8_t(m_holder ? 1 : 0));
    if (m_holder) odx.WriteOwnedArray(m_holder->collections);
}

void CZovODXAddParaInfoCollectionContainer::ReadObject(Zov::Storage::CStorage& storage) {
    CZovODXStorage2& odx = CZovODXStorage2::From(storage);
    odx.ReadVersion();
    if (!odx.GetFile()) return;
    uint8_t hasHolder = 0;
    odx.Read(hasHolder);
    // Without a holder in the stream, what this element holds stays.
    if (hasHolder != 1) return;
    // Filled and indexed before it is assigned to m_holder, so an exception while reading leaves
    // the previous collections in place.
    CPtrOwn<Holder> holder(new Holder());
    odx.ReadOwnedArraySingle(holder->collections);
    holder->RebuildIndex();
    m_holder = holder;
}

void CZovODXAddParaInfoCollectionContainer::addCollection(CPtrOwn<CZovODXAddParaInfoCollection> collection) {
    // The list is created with the first collection, so a null m_pending means nothing was added
    // since the last finalizeLoading.
    if (!m_pending) m_pending = std::make_unique<CollectionList>();
    m_pending->AddTail(collection);
}

// Replaces the published collections with the pending ones rather than adding to them. After two
// addCollection calls the first run leaves a count of 2; a second run with nothing new pending
// drops the holder, and the count is 0.
void CZovODXAddParaInfoCollectionContainer::finalizeLoading() {
    if (!m_pending || m_pending->GetCount() == 0) {
        m_pending.reset();
        m_holder.Reset();
        return;
    }
    if (!m_holder) m_holder = CPtrOwn<Holder>(new Holder());
    // The index points into the collections about to be replaced, so it is emptied first.
    m_holder->nameIndex.RemoveAll();
    ZovODXLists::Replace(m_holder->collections, *m_pending);
    m_pending.reset();
    m_holder->RebuildIndex();
}

// Reaches finalized collections only; any still pending are not changed, so this belongs after
// finalizeLoading or ReadObject.
void CZovODXAddParaInfoCollectionContainer::OverwriteDataType(enumDataType dataType) {
    if (!m_holder) return;
    for (const auto& collection : m_holder->collections)
        if (collection) collection->OverwriteDataType(dataType);
}
