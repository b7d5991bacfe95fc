#pragma once
// A named collection of additional parameter info entries (one processing instruction), with a
// lookup by entry name.

#include "ZovKVTOdxReader/ZovODXAddParaInfo.h"
#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXEnums.h"
#include "ZovKVTOdxReader/ZovODXLoaderAccess.h"

#include "Zov/Collection/Array.h"
#include "Zov/Collection/HashKey.h"
#include "Zov/Collection/HashTable.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>
#include <string>

class CZovODXAddParaInfoCollection : public CZovODXBase {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXAddParaInfoCollection;
    static constexpr uint32_t NAME_INDEX_BUCKETS = 10;
    using Entries = Zov::Collection::CArray<Zov::Pointer::CPtrOwn<CZovODXAddParaInfo>>;
    using EntryList = Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXAddParaInfo>>;

    CZovODXAddParaInfoCollection();
    CZovODXAddParaInfoCollection(const CZovODXAddParaInfoCollection&) = delete;
    CZovODXAddParaInfoCollection& operator=(const CZovODXAddParaInfoCollection&) = delete;
    ~CZovODXAddParaInfoCollection() override;

    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    const std::u16string& GetName() const { return m_name; }
    uint32_t GetAddParaInfoCount() const;
    Zov::Pointer::CPtrUse<CZovODXAddParaInfo> GetAddParaInfoByIndex(uint32_t index) const;
    // Exact, case-sensitive; among equal names the later entry.
    Zov::Pointer::CPtrUse<CZovODXAddParaInfo> GetAddParaInfoByName(const std::u16string& name) const;
    // OverwriteDataType of every entry, in index order.
    void OverwriteDataType(enumDataType dataType);

protected:
    void setName(const std::u16string& name);
    // Replaces the entries (shared with the list), in list order.
    void setParams(const EntryList& entries);
    ZOV_ODX_LOADERS_ARE_FRIENDS;

private:
    void RebuildNameIndex();

    std::u16string m_name;
    // Keys refer to the entries' own names.
    Zov::Collection::CHashTable<Zov::Collection::CWideStringRef, const Zov::Collection::CWideStringRef&,
                                CZovODXAddParaInfo*, CZovODXAddParaInfo*>
        m_nameIndex;
    Entries m_entries;
};
