#pragma once
// The string table of a binary container: every string of the model is stored once and referred to
// by a 4-byte index. Index 0 is never assigned. One table serves every chapter of a container; it
// has a chapter of its own, written after all object chapters and read before them.
//
// Stream form: 4-byte 0 (ignored when read), 4-byte next free index, 8-byte entry count, then per
// entry in creation order the 4-byte index and the string (4-byte unit count, UTF-16LE units).

#include "Zov/Collection/HashTable.h"
#include "Zov/Collection/ListSimple.h"

#include <cstdint>
#include <string>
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

    int32_t GetCount() const { return m_entries.GetCount(); }
    uint32_t GetNextIndex() const { return m_nextIndex; }

private:
    struct Entry {
        std::u16string text;
        uint32_t index = 0;
    };
    void Clear();
    void Enter(const Entry& entry);
    void EnterIndex(const Entry& entry);

    Zov::Collection::CListSimple<Entry> m_entries;
    Zov::Collection::CHashTable<Zov::Collection::CWideStringRef, const Zov::Collection::CWideStringRef&, uint32_t,
                                uint32_t, 5>
        m_indexByString;
    // A table read for loading is only asked for strings: the string lookup is built on the first
    // GetIndex.
    bool m_indexByStringPending = false;
    // Indices below m_stringByDenseIndex.size() are looked up there (a read table's indices are
    // nearly contiguous); the hash holds only indices beyond it.
    std::vector<const std::u16string*> m_stringByDenseIndex;
    Zov::Collection::CHashTable<uint32_t, uint32_t, const std::u16string*, const std::u16string*, 5> m_stringByIndex;
    uint32_t m_nextIndex = 1;
};
