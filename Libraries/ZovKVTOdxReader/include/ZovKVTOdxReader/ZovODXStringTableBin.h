#pragma once
// The string table of a binary container: every string of the model is stored once and referred to
// by a 4-byte index. Index 0 is never assigned. One table serves every chapter of a container; it
// has a chapter of its own, written after all object chapters and read before them.
//
// Stream form: 4-byte 0 (ignored when read), 4-byte next free index, 8-byte entry count, then per
// entry in creation order the 4-byte index and the string (4-byte unit count, UTF-16LE units).

#include "Zov/Collection/HashTable.h"
#include "Zov/Collection/ListSimple.h"
#include "ZovKVTOdxReader/ZovODXText.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Zov::Storage {
class CStorage;
}

class CZovODXStringTableBin {
public:
    static constexpr uint32_t BUCKETS = 50021;

    CZovODXStringTableBin();
    CZovODXStringTableBin(const CZovODXStringTableBin&) = delete;
    CZovODXStringTableBin& operator=(const CZovODXStringTableBin&) = delete;
    virtual ~CZovODXStringTableBin();

    virtual void WriteObject(Zov::Storage::CStorage& storage);
    virtual void ReadObject(Zov::Storage::CStorage& storage);

    // The index of an equal string, or a new entry's index (the first string gets 1).
    uint32_t GetIndex(const std::u16string& text);
    // The string of `index` into `out`; false (and `out` untouched) when the table has no such index.
    bool GetString(uint32_t index, std::u16string& out) const;
    // The same as a shared text: each index's text is made once, then shared by every reader.
    bool GetText(uint32_t index, CZovODXText& out);

    int32_t GetCount() const { return m_entries.GetCount() + int32_t(m_pooled.size()); }
    uint32_t GetNextIndex() const { return m_nextIndex; }

private:
    struct Entry {
        std::u16string text;
        uint32_t index = 0;
    };
    // An entry of a read table: its text is m_pool[offset, offset + length).
    struct PooledEntry {
        uint32_t index = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    void Clear();
    void EnterIndex(uint32_t index, std::u16string_view text);
    // Gives a read table's pooled entries their own strings in m_entries (the texts the index
    // lookups refer to stay in the pool), for the string lookup and for writing.
    void MakeEntriesOfPool();

    Zov::Collection::CListSimple<Entry> m_entries;
    // A read table keeps its texts in one block instead of a string per entry: loading asks it
    // only for copies of them. Entries of a read table come first (in m_pooled until
    // MakeEntriesOfPool), entries added by GetIndex follow in m_entries.
    std::u16string m_pool;
    std::vector<PooledEntry> m_pooled;
    Zov::Collection::CHashTable<Zov::Collection::CWideStringRef, const Zov::Collection::CWideStringRef&, uint32_t,
                                uint32_t, 5>
        m_indexByString;
    // A table read for loading is only asked for strings: the string lookup is built on the first
    // GetIndex.
    bool m_indexByStringPending = false;
    // The text of each index, into m_pool or an entry of m_entries; a view without data is no
    // entry. Indices below m_stringByDenseIndex.size() are looked up there (a read table's
    // indices are nearly contiguous); the hash holds only indices beyond it.
    std::vector<std::u16string_view> m_stringByDenseIndex;
    Zov::Collection::CHashTable<uint32_t, uint32_t, std::u16string_view, std::u16string_view, 5> m_stringByIndex;
    uint32_t m_nextIndex = 1;
    // The shared texts handed out so far, by dense index (beyond it, by index).
    std::vector<CZovODXText> m_textByDenseIndex;
    Zov::Collection::CHashTable<uint32_t, uint32_t, CZovODXText, const CZovODXText&, 5> m_textByIndex;
};
