#pragma once
// What the diagnostic engine derives from one model object and keeps beside it, so that work
// done for every coded message is done once per object. The model only holds the entries: the
// engine decides what an entry holds and whether it still holds.
//
// An entry belongs to one model generation. A load, and an ECU variant read into the loaded
// model (which re-reads layers and services in place), advance the generation; entries of an
// older one are stale. Installed entries are never changed: a newer entry goes in front of the
// stale ones, which stay until the object goes (a reader on another thread may still hold
// one), so the chain grows by at most one entry per generation.

#include <atomic>
#include <cstdint>
#include <memory>

class CZovODXEngineCache {
public:
    class Entry {
    public:
        Entry() = default;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        virtual ~Entry();

        uint64_t generation = 0;

    private:
        friend class CZovODXEngineCache;
        std::unique_ptr<Entry> m_older;
    };

    CZovODXEngineCache() = default;
    // A copy is another object: it starts without entries.
    CZovODXEngineCache(const CZovODXEngineCache&) noexcept {}
    // An object that takes over another's content has nothing left its entries describe.
    CZovODXEngineCache& operator=(const CZovODXEngineCache&) noexcept {
        Clear();
        return *this;
    }
    ~CZovODXEngineCache();

    // The newest entry, or null.
    const Entry* Newest() const noexcept { return m_head.load(std::memory_order_acquire); }
    // Puts `entry` in front when `newest` is still the newest entry and takes it over; otherwise
    // another thread was first and `entry` stays with the caller. false then.
    bool Install(const Entry* newest, std::unique_ptr<Entry>& entry) const noexcept;
    // Drops every entry. Only while the object is being changed, when no one codes with it.
    void Clear() noexcept;

    static uint64_t CurrentGeneration() noexcept;
    // Makes every entry of every object stale.
    static void AdvanceGeneration() noexcept;

private:
    mutable std::atomic<Entry*> m_head{nullptr};
};
