#pragma once
// The response cache of one application session: decoded responses of cacheable services kept
// under a key made of the ODX file, the service and the request's parameter values, and per-key
// locks that let one logical channel execute a service while the others of the session wait for
// its result. A purge thread removes expired entries every minute.

#include <Zov/KVTDataCollection/Service/ZovKVTService.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CZovKVTDataBase;
class CZovKVTDataStructure;

// One cached result: copies of the responses, when they were stored and for how long.
class CZovKVTResponseCache {
public:
    // Milliseconds of a 32-bit tick count that wraps, like the system's.
    static uint32_t Now();

    CZovKVTResponseCache(const KVTDataResponseList& responses, uint32_t lifetime, uint32_t created = Now());
    virtual ~CZovKVTResponseCache();

    // Stored at most maxAge ms ago (and not before a wrap of the tick count).
    virtual bool IsValid(uint32_t maxAge, uint32_t now = Now()) const;
    // Older than its lifetime, or the tick count wrapped since it was stored.
    virtual bool IsExpired(uint32_t now = Now()) const;
    virtual const KVTDataResponseList& GetResponses() const { return m_responses; }

private:
    uint32_t m_created;
    uint32_t m_lifetime;
    KVTDataResponseList m_responses;
};

// The cache key: ODX file name, "//", service ODX id, "//", number, "//", then one part per
// input parameter of the request as the logical channels build them.
namespace ZovKVTCacheKey {
std::u16string BuildCacheKey(const std::u16string& fileName, const std::u16string& serviceId, int number,
                             const CZovKVTDataStructure* request);
// Appends the parts of one node (field, structure or parameter; other kinds give none).
void AddKeyParts(const CZovKVTDataBase* node, const std::u16string& prefix, std::vector<std::u16string>& parts);
}  // namespace ZovKVTCacheKey

class CZovKVTResponseCacheStore {
public:
    static constexpr std::chrono::milliseconds kPurgeInterval{60000};

    // Starts the purge thread unless told not to (tests purge by hand); std::system_error when
    // it cannot be started.
    explicit CZovKVTResponseCacheStore(bool purgeThread = true,
                                       std::chrono::milliseconds purgeInterval = kPurgeInterval);
    ~CZovKVTResponseCacheStore();
    CZovKVTResponseCacheStore(const CZovKVTResponseCacheStore&) = delete;
    CZovKVTResponseCacheStore& operator=(const CZovKVTResponseCacheStore&) = delete;

    // Waits while another thread holds the key's lock, then copies the entry's responses when
    // it is at most maxAge (low 32 bits) old. The wait is that for a lock: a key is held across
    // one execution of the service, whose waits for the bus all end, and a full purge releases
    // every key. The caller holds no lock that the holder's execution may need.
    bool GetCachedResponses(const std::u16string& key, int64_t maxAge, KVTDataResponseList& responses);
    // Replaces the key's entry by copies of the responses, stored now. True.
    bool StoreResponses(const std::u16string& key, const KVTDataResponseList& responses, int64_t lifetime);
    // False at once when the key is locked already; else the calling thread holds it.
    bool LockCacheKey(const std::u16string& key);
    // False when the key is not locked by the calling thread.
    bool UnlockCacheKey(const std::u16string& key);
    // Removes expired entries, or with onlyExpired false every entry and every key lock.
    void PurgeResponseCaches(bool onlyExpired);
    // Ends the purge thread (waits for it); idempotent.
    void StopPurgeThread();

    size_t GetEntryCount();
    bool IsPurgeRunning() const { return m_purgeThread.joinable(); }

private:
    void PurgeLoop(std::chrono::milliseconds interval);

    std::mutex m_cacheLock;  // before m_keyLock when both are held
    std::map<std::u16string, std::unique_ptr<CZovKVTResponseCache>> m_caches;
    std::mutex m_keyLock;
    std::condition_variable m_keyReleased;
    std::map<std::u16string, std::thread::id> m_keyOwners;  // locked keys and their holders

    std::mutex m_purgeLock;
    std::condition_variable m_purgeWake;
    bool m_purgeStop = false;
    std::thread m_purgeThread;
};
