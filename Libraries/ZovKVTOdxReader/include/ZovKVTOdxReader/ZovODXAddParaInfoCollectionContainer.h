#pragma once
// The element part that holds the additional parameter info collections of a diag layer, diag
// comm, service or parameter, and the interface through which the loader adds them. Elements
// without collections carry no holder at all.

#include "ZovKVTOdxReader/ZovODXAddParaInfoCollection.h"
#include "ZovKVTOdxReader/ZovODXClassIds.h"
#include "ZovKVTOdxReader/ZovODXEnums.h"

#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"
#include "Zov/Storage/Storage.h"

#include <cstdint>
#include <memory>
#include <string>

class IZovODXAddParaInfoCollectionContainer {
public:
    virtual ~IZovODXAddParaInfoCollectionContainer() = default;
    virtual void addCollection(Zov::Pointer::CPtrOwn<CZovODXAddParaInfoCollection> collection) = 0;
    // Moves what was added into place when the element ends.
    virtual void finalizeLoading() = 0;
};

// Never an object of its own in the stream: a holder overrides ReadObject and WriteObject with its
// whole-object versions (which override these too) and calls these for this part inside its stream.
class CZovODXAddParaInfoCollectionContainer : public IZovODXAddParaInfoCollectionContainer {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXAddParaInfoCollectionContainer;
    static constexpr uint32_t NAME_INDEX_BUCKETS = 3;
    using CollectionList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXAddParaInfoCollection>>;

    CZovODXAddParaInfoCollectionContainer();
    // Copies share the collections; collections still pending stay with the source.
    CZovODXAddParaInfoCollectionContainer(const CZovODXAddParaInfoCollectionContainer& other);
    CZovODXAddParaInfoCollectionContainer& operator=(const CZovODXAddParaInfoCollectionContainer& other);
    ~CZovODXAddParaInfoCollectionContainer() override;

    uint32_t GetParaInfoCollectionCount() const;
    Zov::Pointer::CPtrUse<CZovODXAddParaInfoCollection> GetParaInfoCollectionByIndex(uint32_t index) const;
    // Exact, case-sensitive; among equal names the later collection.
    Zov::Pointer::CPtrUse<CZovODXAddParaInfoCollection> GetParaInfoCollectionByName(const std::u16string& name) const;

    // This part: a version, a holder flag, and with the flag 1 the collections.
    virtual void ReadObject(Zov::Storage::CStorage& storage);
    virtual void WriteObject(Zov::Storage::CStorage& storage) const;

protected:
    void addCollection(Zov::Pointer::CPtrOwn<CZovODXAddParaInfoCollection> collection) override;
    // Moves the added collections into a holder; without any, the holder is released.
    void finalizeLoading() override;
    // OverwriteDataType of every collection, in index order.
    void OverwriteDataType(enumDataType dataType);

private:
    struct Holder;

    Zov::Pointer::CPtrOwn<Holder> m_holder;
    std::unique_ptr<CollectionList> m_pending;
};
