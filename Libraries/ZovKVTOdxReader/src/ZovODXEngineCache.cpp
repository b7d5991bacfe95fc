#include "ZovKVTOdxReader/ZovODXEngineCache.h"

namespace {
// Starts at 1, so that an entry left at generation 0 is never current.
std::atomic<uint64_t> g_generation{1};
}  // namespace

CZovODXEngineCache::Entry::~Entry() = default;

CZovODXEngineCache::~CZovODXEngineCache() { Clear(); }

bool CZovODXEngineCache::Install(const Entry* newest, std::unique_ptr<Entry>& entry) const noexcept {
    Entry* expected = const_cast<Entry*>(newest);
    Entry* fresh = entry.get();
    fresh->m_older.reset(expected);
    if (m_head.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) {
        static_cast<void>(entry.release());
        return true;
    }
    static_cast<void>(fresh->m_older.release());
    return false;
}

void CZovODXEngineCache::Clear() noexcept {
    // Most objects never had an entry (every parameter read clears its cache): a plain load
    // spares them the exchange. An entry installed after this load was installed after the clear.
    if (!m_head.load(std::memory_order_acquire)) return;
    // Older entries go one by one: a long chain is no deep recursion.
    std::unique_ptr<Entry> entry(m_head.exchange(nullptr, std::memory_order_acq_rel));
    while (entry) entry = std::move(entry->m_older);
}

uint64_t CZovODXEngineCache::CurrentGeneration() noexcept { return g_generation.load(std::memory_order_acquire); }

void CZovODXEngineCache::AdvanceGeneration() noexcept { g_generation.fetch_add(1, std::memory_order_acq_rel); }
