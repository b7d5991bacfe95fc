#pragma once
// The ID registry of one XML project load. It numbers ODX ID strings (the same string gets the same
// number wherever it is met first, as a definition or as a reference), pools the texts that the
// load handlers store, and lists the diagnostic layers of each kind in the order the handlers
// finished them, for the inheritance step after the load.
//
// One object serves every pass and the post-processing of one load, on one thread; it must outlive
// the inheritance step of the last layer.

#include "Zov/Collection/ListSimple.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <deque>
#include <unordered_map>
#include <vector>

class CZovHandlerIdRef {
public:
    using IdList = Zov::Collection::CListSimple<uint32_t>;

    CZovHandlerIdRef();
    CZovHandlerIdRef(const CZovHandlerIdRef&) = delete;
    CZovHandlerIdRef& operator=(const CZovHandlerIdRef&) = delete;
    virtual ~CZovHandlerIdRef();

    // The number of `id`: the one already given to that exact string, else the next free number.
    // Numbers start at 1; 0 never names an element.
    uint32_t Lookup(std::u16string_view id);
    // The next free number, entered for no string (elements made without an ID of their own).
    uint32_t NextNumericId();
    // The ID string numbered `numericId`, or null when no string has that number. The pointer stays
    // valid as long as the registry.
    const std::u16string* FindIdString(uint32_t numericId) const;

    // The text pool: one shared copy of each distinct text. `out` receives the pooled copy of an
    // equal text already in the pool (sharing its buffer); otherwise the text is entered and `out`
    // receives it.
    void SetAt(std::u16string_view text, CZovODXText& out);
    void SetAt(const char16_t* chars, size_t length, CZovODXText& out);
    void PoolString(const std::u16string& text, CZovODXText& out);
    // The same for a plain string, which holds a copy of its own.
    void SetAt(std::u16string_view text, std::u16string& out) { out = Pool(text).str(); }
    // The pooled copy itself (entered when new): equal texts give the one copy, which the pool
    // holds as long as the registry lives (usable as a map key by reference).
    const CZovODXText& Pool(std::u16string_view text);
    // The number of distinct texts pooled.
    size_t GetPoolCount() const { return m_listPool.size(); }

    // Layers finished by the load handlers, per kind, in finishing order.
    void AddEcuSharedDataId(uint32_t numericId) { m_listEcuSharedDataIds.AddTail(numericId); }
    void AddProtocolId(uint32_t numericId) { m_listProtocolIds.AddTail(numericId); }
    void AddFunctionalGroupId(uint32_t numericId) { m_listFunctionalGroupIds.AddTail(numericId); }
    void AddBaseVariantId(uint32_t numericId) { m_listBaseVariantIds.AddTail(numericId); }
    void AddEcuVariantId(uint32_t numericId) { m_listEcuVariantIds.AddTail(numericId); }
    const IdList& GetEcuSharedDataIds() const { return m_listEcuSharedDataIds; }
    const IdList& GetProtocolIds() const { return m_listProtocolIds; }
    const IdList& GetFunctionalGroupIds() const { return m_listFunctionalGroupIds; }
    const IdList& GetBaseVariantIds() const { return m_listBaseVariantIds; }
    const IdList& GetEcuVariantIds() const { return m_listEcuVariantIds; }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::u16string_view s) const noexcept;
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(std::u16string_view a, std::u16string_view b) const noexcept { return a == b; }
    };
    // A slot of the ID table: the number of a stored ID (0: free) and that ID's hash.
    struct IdSlot {
        uint32_t number = 0;
        uint32_t hash = 0;
    };
    uint32_t TakeNumber();
    // The slot that holds `id` or the free slot where it belongs.
    IdSlot& SlotFor(std::u16string_view id, uint32_t hash);
    void GrowIdTable();

    IdList m_listEcuSharedDataIds;
    IdList m_listProtocolIds;
    IdList m_listFunctionalGroupIds;
    IdList m_listBaseVariantIds;
    IdList m_listEcuVariantIds;
    uint32_t m_nNextNumericId = 1;
    // The IDs met, found by open addressing (a power of two of slots, at most half of them used):
    // no node per ID to allocate and free, and a slot's hash spares most text comparisons.
    std::vector<IdSlot> m_idSlots;
    size_t m_nIdsStored = 0;
    std::deque<std::u16string> m_idTexts;                // growing never moves a stored text
    std::vector<const std::u16string*> m_idTextByNumber;  // null for numbers given to no string
    // The pooled copies (growing never moves one) and their index by text (the views refer to the
    // copies' own buffers).
    std::deque<CZovODXText> m_listPool;
    std::unordered_map<std::u16string_view, const CZovODXText*, Hash, Equal> m_mapPool;
};
