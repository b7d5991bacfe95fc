#pragma once
// One comparam object for every pair (comparam ID, value text) of a project, and one comparam
// parameter for every such comparam, shared by all diag comms: thousands of services with the same
// communication settings cost one set. A service whose value equals the spec's default uses the
// spec's own comparam; only overriding values create copies. One manager per diag layer container;
// it grows until the container is destroyed.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXComparam.h"

#include "Zov/Collection/HashTable.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>
#include <string>
#include <vector>

class CZovHandlerIdRef;
class CZovODXComparamSpec;
class CZovODXComparamToValue;

class CZovODXComparamManager : public CZovODXBase {
public:
    static constexpr uint32_t CLASS_ID = ZovODXClassId::CZovODXComparamManager;
    static constexpr uint32_t INDEX_BUCKETS = 211;

    CZovODXComparamManager();
    CZovODXComparamManager(const CZovODXComparamManager&) = delete;
    CZovODXComparamManager& operator=(const CZovODXComparamManager&) = delete;
    ~CZovODXComparamManager() override;

    // The two lists of objects the manager made; its indexes are not stored (after reading they are
    // empty, so later requests make new objects).
    void WriteObject(Zov::Storage::CStorage& storage) const override;
    void ReadObject(Zov::Storage::CStorage& storage) override;
    uint32_t GetClassId() const override { return CLASS_ID; }

    // Registers the spec's comparams under their default values (the spec's own objects, no copies)
    // and makes their parameters; returns how many pairs were new (0 for an empty spec).
    int AddComparamSpec(Zov::Pointer::CPtrUse<CZovODXComparamSpec> spec, CZovHandlerIdRef& handler);
    // The one comparam for (id, value); a null `value` means the empty text. A new pair gets a copy
    // of `comparam` (the spec comparam) carrying the value, numbered by the handler; empty when the
    // pair is new and `comparam` is empty.
    Zov::Pointer::CPtrUse<CZovODXComparam> GetComparam(const std::u16string& id, const std::u16string* value,
                                                       Zov::Pointer::CPtrUse<CZovODXComparam> comparam,
                                                       CZovHandlerIdRef& handler);
    // The one parameter for the comparam object; empty for an empty comparam.
    Zov::Pointer::CPtrUse<CZovODXComparamToValue> GetValue(Zov::Pointer::CPtrUse<CZovODXComparam> comparam,
                                                           CZovHandlerIdRef& handler);

    // What the manager made (read back from the stream, or created since), in creation order.
    uint32_t GetComparamCopyCount() const { return uint32_t(m_comparams.GetCount()); }
    uint32_t GetValueCount() const { return uint32_t(m_values.GetCount()); }

private:
    struct IndexEntry {
        std::u16string id;
        std::u16string value;
        CZovODXComparam* comparam;
    };
    // H(id) XOR H(value), modulo the bucket count.
    static uint32_t BucketOf(const std::u16string& id, const std::u16string& value);
    CZovODXComparam* FindComparam(const std::u16string& id, const std::u16string& value) const;

    Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXComparam>> m_comparams;
    Zov::Collection::CListSimple<Zov::Pointer::CPtrOwn<CZovODXComparamToValue>> m_values;
    std::vector<std::vector<IndexEntry>> m_comparamIndex;
    Zov::Collection::CHashTable<const CZovODXComparam*, const CZovODXComparam*, CZovODXComparamToValue*,
                                CZovODXComparamToValue*, 5>
        m_valueIndex{INDEX_BUCKETS};
    const std::u16string m_emptyText;
};
