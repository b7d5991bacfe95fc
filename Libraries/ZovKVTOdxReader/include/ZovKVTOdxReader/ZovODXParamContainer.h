#pragma once
// The parameters a request, response or structure owns, in document order, with an index by short
// name. Never an object of its own in the stream: its holder overrides ReadObject and WriteObject
// with whole-object versions and calls these for this part.

#include "ZovKVTOdxReader/ZovODXClassIds.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"
#include "ZovKVTOdxReader/ZovODXParam.h"
#include "ZovKVTOdxReader/ZovODXParamCollection.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/HashKey.h"
#include "Zov/Collection/HashTable.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"
#include "Zov/Storage/Storage.h"

#include <cstdint>
#include <memory>
#include <string>

class CZovODXParamContainer : public CZovODXParamCollection {
public:
    // Never written: the container is always part of another object.
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXParamContainer;
    static constexpr uint32_t SHORT_NAME_BUCKETS = 11;
    // Up to this many parameters a lookup compares the names in turn: most containers hold a few
    // parameters, and a table for each would be most of their memory.
    static constexpr int32_t INDEXED_FROM_COUNT = 9;
    using ParamList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXParam>>;

    CZovODXParamContainer();
    // Copies share the parameters and index them anew.
    CZovODXParamContainer(const CZovODXParamContainer& other);
    CZovODXParamContainer& operator=(const CZovODXParamContainer& other);
    ~CZovODXParamContainer() override;

    uint32_t GetParamCount() const override;
    Zov::Pointer::CPtrUse<CZovODXParam> GetParamByIndex(uint32_t index) const override;
    // Exact and case-sensitive; among equal short names the later parameter. The index refers to
    // the parameters' own names: renaming one leaves it stale until setParams or ReadObject.
    virtual Zov::Pointer::CPtrUse<CZovODXParam> GetParamByShortName(const std::u16string& shortName) const;
    // This part: a version, then the parameters as an owned array.
    virtual void ReadObject(Zov::Storage::CStorage& storage);
    virtual void WriteObject(Zov::Storage::CStorage& storage) const;

protected:
    // Replaces the parameters by the list's, in list order, sharing each, and indexes them.
    void setParams(const ParamList& params);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    void RebuildIndex();

    Zov::Collection::CArray<Zov::Pointer::CPtrOwn<CZovODXParam>> m_params;
    using ShortNameIndex = Zov::Collection::CHashTable<Zov::Collection::CWideStringRef,
                                                       const Zov::Collection::CWideStringRef&, CZovODXParam*, CZovODXParam*>;
    // Only for INDEXED_FROM_COUNT parameters or more.
    std::unique_ptr<ShortNameIndex> m_shortNameIndex;
};
