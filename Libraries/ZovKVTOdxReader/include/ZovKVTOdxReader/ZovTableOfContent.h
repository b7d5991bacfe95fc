#pragma once
// The table of contents of an ODX folder: for a layer ID, the IDs of the layers of the folder that
// refer to it. The XML loading driver fills one process-wide table (CZovODXFile::ms_TableOfContent)
// at its first load and reuses it; the table has no lock of its own.

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

class CZovTableOfContent {
public:
    using IdList = std::list<std::u16string>;

    int32_t GetCount() const { return int32_t(m_entries.size()); }
    // The list under `id` into `out`; false (and `out` untouched) when there is none.
    bool Lookup(const std::u16string& id, IdList& out) const {
        const auto found = m_entries.find(id);
        if (found == m_entries.end()) return false;
        out = found->second;
        return true;
    }
    // Enters or replaces the list under `id`.
    void SetAt(const std::u16string& id, const IdList& ids) { m_entries[id] = ids; }
    void RemoveAll() { m_entries.clear(); }

private:
    std::unordered_map<std::u16string, IdList> m_entries;
};
