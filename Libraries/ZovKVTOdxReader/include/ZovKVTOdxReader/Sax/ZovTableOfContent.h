#pragma once
// The table of content of one ODX folder: for each layer that an ECU variant of the folder names
// as its parent (and that is not a base variant of the variant's own document), the IDs of the
// ECU variants that name it, in the order they were recorded. A load uses it to follow a base
// variant with the ECU variants kept in other documents.
//
// Every operation holds the table's lock, and lists leave it as copies, so one table can be read
// by several loads at once while another thread fills it.

#include "Zov/Collection/HashTable.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class CZovTableOfContent {
public:
    using IdList = std::vector<std::u16string>;

    CZovTableOfContent();
    CZovTableOfContent(const CZovTableOfContent&) = delete;
    CZovTableOfContent& operator=(const CZovTableOfContent&) = delete;
    ~CZovTableOfContent();

    // Number of layer IDs with an entry.
    uint32_t GetCount() const;
    // True and a copy of the entry's list when `id` has one; else false and `out` unchanged.
    bool Lookup(std::u16string_view id, IdList& out) const;
    // Enters the pair, or replaces the list of an existing entry.
    void SetAt(const std::u16string& id, IdList list);
    // Appends `ecuVariantId` to the list of `id`, entering an empty list first when needed.
    void Add(const std::u16string& id, const std::u16string& ecuVariantId);

private:
    using Table = Zov::Collection::CHashTable<std::u16string, const std::u16string&, IdList, const IdList&>;

    mutable std::mutex m_mutex;
    Table m_table{Zov::Collection::BucketCount::Large};
};
