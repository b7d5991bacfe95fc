#include "ZovKVTOdxReader/ZovODXStringTableBin.h"

#include "Zov/Storage/ArchiveException.h"
#include "Zov/Storage/Storage.h"

CZovODXStringTableBin::CZovODXStringTableBin() : m_indexByString(BUCKETS), m_stringByIndex(BUCKETS) {}

CZovODXStringTableBin::~CZovODXStringTableBin() = default;

void CZovODXStringTableBin::Enter(const Entry& entry) {
    m_indexByString.SetAt(Zov::Collection::CWideStringRef(entry.text), entry.index);
    EnterIndex(entry);
}

void CZovODXStringTableBin::EnterIndex(const Entry& entry) {
    if (entry.index < m_stringByDenseIndex.size())
        m_stringByDenseIndex[entry.index] = &entry.text;
    else
        m_stringByIndex.SetAt(entry.index, &entry.text);
}

uint32_t CZovODXStringTableBin::GetIndex(const std::u16string& text) {
    if (m_indexByStringPending) {
        // In entry order, so of equal strings the later entry's index wins, as when reading.
        for (const Entry& entry : m_entries) m_indexByString.SetAt(Zov::Collection::CWideStringRef(entry.text), entry.index);
        m_indexByStringPending = false;
    }
    if (const uint32_t* index = m_indexByString.Find(std::u16string_view(text))) return *index;
    const Entry& entry = m_entries.AddTail(Entry{text, m_nextIndex});
    ++m_nextIndex;
    Enter(entry);
    return entry.index;
}

bool CZovODXStringTableBin::GetString(uint32_t index, std::u16string& out) const {
    if (index < m_stringByDenseIndex.size()) {
        const std::u16string* text = m_stringByDenseIndex[index];
        if (!text) return false;
        out = *text;
        return true;
    }
    const std::u16string* const* text = m_stringByIndex.Find(index);
    if (!text) return false;
    out = **text;
    return true;
}

void CZovODXStringTableBin::Clear() {
    m_indexByString.RemoveAll();
    m_stringByIndex.RemoveAll();
    m_stringByDenseIndex.clear();
    m_entries.RemoveAll();
    m_indexByStringPending = false;
}

void CZovODXStringTableBin::WriteObject(Zov::Storage::CStorage& storage) {
    storage.Write(uint32_t(0));
    storage.Write(m_nextIndex);
    storage.Write(uint64_t(int64_t(m_entries.GetCount())));
    for (const Entry& entry : m_entries) {
        storage.Write(entry.index);
        storage.Write(entry.text);
    }
}

void CZovODXStringTableBin::ReadObject(Zov::Storage::CStorage& storage) {
    if (!storage.GetFile()) return;
    uint32_t ignored = 0;
    uint32_t nextIndex = 1;
    uint64_t count = 0;
    storage.Read(ignored);
    storage.Read(nextIndex);
    storage.Read(count);
    // Each entry takes at least its index and its string's unit count.
    storage.CheckCount(count, 8);
    if (count > uint64_t(INT32_MAX))
        throw Zov::Storage::CArchiveException(Zov::Storage::CArchiveException::endOfFile,
                                              "string table count out of range");
    // Read completely before the table changes, so a short read leaves it as it was.
    Zov::Collection::CListSimple<Entry> entries;
    uint32_t highest = 0;
    for (uint64_t i = 0; i < count; ++i) {
        Entry& entry = entries.AddTail(Entry{});
        storage.Read(entry.index);
        storage.Read(entry.text);
        if (entry.index > highest) highest = entry.index;
    }
    Clear();
    m_entries.Swap(entries);
    // A dense index only where the stored indices are about contiguous: a stray huge index must
    // not make the table allocate for it.
    if (uint64_t(highest) <= 2 * count + 64) m_stringByDenseIndex.assign(size_t(highest) + 1, nullptr);
    // A later entry with the same index or string replaces the earlier one in the maps.
    for (const Entry& entry : m_entries) EnterIndex(entry);
    m_indexByStringPending = true;
    // Never hand out an index the table already holds, whatever the stored counter says.
    m_nextIndex = nextIndex;
    if (highest != 0xFFFFFFFFu && m_nextIndex <= highest) m_nextIndex = highest + 1;
    if (m_nextIndex == 0) m_nextIndex = 1;
}
