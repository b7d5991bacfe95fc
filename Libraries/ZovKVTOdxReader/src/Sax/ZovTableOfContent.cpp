/*
 * Maps an id to the list of ECU variant ids recorded for it. The methods that touch the map take
 * one mutex, so threads can fill and query it concurrently.
 */
#include "ZovKVTOdxReader/Sax/ZovTableOfContent.h"

#include <utility>

CZovTableOfContent::CZovTableOfContent() = default;

CZovTableOfContent::~CZovTableOfContent() = default;

uint32_t CZovTableOfContent::GetCount() const {
    std::lock_guard lock(m_mutex);
    return uint32_t(m_table.GetCount());
}

bool CZovTableOfContent::Lookup(std::u16string_view id, IdList& out) const {
    std::lock_guard lock(m_mutex);
    const IdList* list = m_table.Find(id);
    if (!list) return false;
    // Assigned while the lock is held; out stays untouched when the id is unknown.
    out = *list;
    return true;
}

void CZovTableOfContent::SetAt(const std::u16string& id, IdList list) {
    std::lock_guard lock(m_mutex);
    m_table.SetAt(id, list);
}

// Appends without checking for repeats: adding V1 twice under one id lists it twice.
void CZovTableOfContent::Add(const std::u16string& id, const std::u16string& ecuVariantId) {
    std::lock_guard lock(m_mutex);
    if (IdList* list = m_table.Find(id)) {
        list->push_back(ecuVariantId);
        return;
    }
    m_table.SetAt(id, IdList{ecuVariantId});
}
