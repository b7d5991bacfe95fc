#include "ZovKVTOdxReader/ZovODXStringTableBin.h"

#include "Zov/Storage/ArchiveException.h"
#include "Zov/Storage/IFile.h"
#include "Zov/Storage/Storage.h"

#include <algorithm>

CZovODXStringTableBin::CZovODXStringTableBin() : m_indexByString(BUCKETS), m_stringByIndex(BUCKETS), m_textByIndex(97) {}

CZovODXStringTableBin::~CZovODXStringTableBin() = default;

void CZovODXStringTableBin::EnterIndex(uint32_t index, std::u16string_view text) {
    if (index < m_stringByDenseIndex.size())
        m_stringByDenseIndex[index] = text;
    else
        m_stringByIndex.SetAt(index, text);
}

void CZovODXStringTableBin::MakeEntriesOfPool() {
    // GetIndex makes them before it adds an entry, so m_entries is empty while any are pooled.
    if (m_pooled.empty()) return;
    for (const PooledEntry& pooled : m_pooled)
        m_entries.AddTail(Entry{std::u16string(m_pool, pooled.offset, pooled.length), pooled.index});
    m_pooled.clear();
    m_pooled.shrink_to_fit();
}

uint32_t CZovODXStringTableBin::GetIndex(const std::u16string& text) {
    if (m_indexByStringPending) {
        MakeEntriesOfPool();
        // In entry order, so of equal strings the later entry's index wins, as when reading.
        for (const Entry& entry : m_entries) m_indexByString.SetAt(Zov::Collection::CWideStringRef(entry.text), entry.index);
        m_indexByStringPending = false;
    }
    if (const uint32_t* index = m_indexByString.Find(std::u16string_view(text))) return *index;
    const Entry& entry = m_entries.AddTail(Entry{text, m_nextIndex});
    ++m_nextIndex;
    m_indexByString.SetAt(Zov::Collection::CWideStringRef(entry.text), entry.index);
    EnterIndex(entry.index, entry.text);
    return entry.index;
}

bool CZovODXStringTableBin::GetString(uint32_t index, std::u16string& out) const {
    std::u16string_view text;
    if (index < m_stringByDenseIndex.size()) {
        text = m_stringByDenseIndex[index];
    } else if (const std::u16string_view* found = m_stringByIndex.Find(index)) {
        text = *found;
    }
    if (!text.data()) return false;
    // Readers mostly fill fresh strings: appending to an empty one is the cheapest copy (assign()
    // works through a general replace).
    if (out.empty()) out.append(text.data(), text.size());
    else out.assign(text.data(), text.size());
    return true;
}

bool CZovODXStringTableBin::GetText(uint32_t index, CZovODXText& out) {
    CZovODXText* cached = nullptr;
    std::u16string_view text;
    if (index < m_stringByDenseIndex.size()) {
        text = m_stringByDenseIndex[index];
        if (!text.data()) return false;
        if (m_textByDenseIndex.size() != m_stringByDenseIndex.size()) m_textByDenseIndex.resize(m_stringByDenseIndex.size());
        cached = &m_textByDenseIndex[index];
    } else if (const std::u16string_view* found = m_stringByIndex.Find(index)) {
        text = *found;
        cached = m_textByIndex.Find(index);
    } else {
        return false;
    }
    if (cached && !cached->empty()) {
        out = *cached;
        return true;
    }
    CZovODXText made{std::u16string(text)};
    if (cached) *cached = made;
    else m_textByIndex.SetAt(index, made);
    out = std::move(made);
    return true;
}

void CZovODXStringTableBin::Clear() {
    m_indexByString.RemoveAll();
    m_stringByIndex.RemoveAll();
    m_stringByDenseIndex.clear();
    m_textByDenseIndex.clear();
    m_textByIndex.RemoveAll();
    m_entries.RemoveAll();
    m_pooled.clear();
    m_pool.clear();
    m_indexByStringPending = false;
}

void CZovODXStringTableBin::WriteObject(Zov::Storage::CStorage& storage) {
    MakeEntriesOfPool();
    storage.Write(uint32_t(0));
    storage.Write(m_nextIndex);
    storage.Write(uint64_t(int64_t(m_entries.GetCount())));
    for (const Entry& entry : m_entries) {
        storage.Write(entry.index);
        storage.Write(entry.text);
    }
}

void CZovODXStringTableBin::ReadObject(Zov::Storage::CStorage& storage) {
    Zov::Storage::IFile* const file = storage.GetFile();
    if (!file) return;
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
    std::u16string pool;
    std::vector<PooledEntry> pooled;
    uint64_t remaining = 0;
    const bool known = file->GetRemaining(remaining);
    if (known) {
        // Counts and units are checked against what remains, so the reservations are bounded too.
        pooled.reserve(size_t(count));
        pool.reserve(size_t(std::min<uint64_t>(remaining / 2, uint64_t(INT32_MAX))));
    }
    uint32_t highest = 0;
    for (uint64_t i = 0; i < count; ++i) {
        PooledEntry entry;
        storage.Read(entry.index);
        entry.offset = uint32_t(pool.size());
        entry.length = storage.AppendText(pool);
        if (pool.size() > size_t(UINT32_MAX))
            throw Zov::Storage::CArchiveException(Zov::Storage::CArchiveException::endOfFile,
                                                  "string table texts out of range");
        if (entry.index > highest) highest = entry.index;
        pooled.push_back(entry);
    }
    Clear();
    m_pool.swap(pool);
    m_pooled.swap(pooled);
    // A dense index only where the stored indices are about contiguous: a stray huge index must
    // not make the table allocate for it.
    if (uint64_t(highest) <= 2 * count + 64) m_stringByDenseIndex.assign(size_t(highest) + 1, std::u16string_view());
    // A later entry with the same index or string replaces the earlier one in the maps. The
    // views are taken only now that the pool has its place (a short pool lives inside the string).
    for (const PooledEntry& entry : m_pooled)
        EnterIndex(entry.index, std::u16string_view(m_pool.data() + entry.offset, entry.length));
    m_indexByStringPending = true;
    // Never hand out an index the table already holds, whatever the stored counter says.
    m_nextIndex = nextIndex;
    if (highest != 0xFFFFFFFFu && m_nextIndex <= highest) m_nextIndex = highest + 1;
    if (m_nextIndex == 0) m_nextIndex = 1;
}
