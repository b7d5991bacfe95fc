/*
 * Remembers the responses of executed requests under a text key built from the file, the service
 * and the request's parameter values. A caller asks GetCachedResponses, which waits while another
 * thread owns the key; on a miss it can take the key with LockCacheKey, execute, call
 * StoreResponses and release the key with UnlockCacheKey, which wakes the waiting threads.
 * m_cacheLock guards the entries and m_keyLock the key owners. An optional thread drops expired
 * entries at an interval until StopPurgeThread ends it.
 */
#include <Zov/KVTDataCollection/Runtime/ZovKVTResponseCache.h>

#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadStart.h>

#include <Zov/KVTDataCollection/Data/ZovKVTDataField.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>

#include <Zov/Platform/Text.h>

#include <string>

uint32_t CZovKVTResponseCache::Now() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

CZovKVTResponseCache::CZovKVTResponseCache(const KVTDataResponseList& responses, uint32_t lifetime, uint32_t created)
    : m_created(created), m_lifetime(lifetime), m_responses(responses) {}

CZovKVTResponseCache::~CZovKVTResponseCache() = default;

// The caller's maximum age decides, with its limit included: created at 1000 with a maxAge of 500,
// the entry is valid from 1000 to 1500. A `now` below the creation time means the clock has
// wrapped, and the entry is not used.
bool CZovKVTResponseCache::IsValid(uint32_t maxAge, uint32_t now) const {
    return now >= m_created && now - m_created <= maxAge;
}

// Measured against the entry's own lifetime, which matters for purging and not for lookups. After
// a wrap of the clock the entry counts as expired, so that it gets purged.
bool CZovKVTResponseCache::IsExpired(uint32_t now) const { return now < m_created || now - m_created > m_lifetime; }

namespace ZovKVTCacheKey {
namespace {

std::u16string Number(long long value) { return Zov::Platform::Utf8ToUtf16(std::to_string(value)); }

// Goes over the structure's input parameters alone, so values of other parameters don't influence
// the key.
void AddStructureKeyParts(const CZovKVTDataStructure& structure, const std::u16string& prefix,
                          std::vector<std::u16string>& parts) {
    for (uint32_t i = 0; i < structure.GetParameterInCount(); ++i)
        AddKeyParts(structure.GetParameterInByIndex(i), prefix, parts);
}

}  // namespace

// Walks down to the parameters and collects one part for each, with the path of its containers in
// front. Item 0 of a field F with the parameter P = 5 gives "//F:0:P//5//"; the item number keeps
// equal values in different items apart.
void AddKeyParts(const CZovKVTDataBase* node, const std::u16string& prefix, std::vector<std::u16string>& parts) {
    if (!node) return;
    if (const CZovKVTDataField* field = node->fn_AsField()) {
        for (uint32_t i = 0; i < field->fn_GetStructureCount(); ++i) {
            const CZovKVTDataStructure* item = field->fn_GetStructureByIndex(i);
            if (item)
                AddStructureKeyParts(*item, prefix + u"//" + field->fn_GetShortname() + u":" + Number(i) + u":",
                                     parts);
        }
    } else if (const CZovKVTDataStructure* structure = node->fn_AsStructure()) {
        AddStructureKeyParts(*structure, prefix + u"//" + structure->fn_GetShortname(), parts);
    } else if (const CZovKVTDataParameter* parameter = node->fn_AsParameter()) {
        parts.push_back(prefix + parameter->fn_GetShortname() + u"//" + parameter->fn_GetValueAsString() + u"//");
    }
}

// For the file "a", the service "S", the number 1 and the parameter P = 5 the key is
// "a//S//1//P//5//". Without a request it is the head alone, "a//S//1//".
std::u16string BuildCacheKey(const std::u16string& fileName, const std::u16string& serviceId, int number,
                             const CZovKVTDataStructure* request) {
    std::u16string key = fileName + u"//" + serviceId + u"//" + Number(number) + u"//";
    if (!request) return key;
    std::vector<std::u16string> parts;
    AddStructureKeyParts(*request, {}, parts);
    for (const auto& part : parts) key += part;
    return key;
}

}  // namespace ZovKVTCacheKey

// The thread works on this object through `this`, so it has to end before the members go.
CZovKVTResponseCacheStore::CZovKVTResponseCacheStore(bool purgeThread, std::chrono::milliseconds purgeInterval) {
    if (purgeThread) m_purgeThread = ZovKVTThreadStart::Start([this, purgeInterval] { PurgeLoop(purgeInterval); });
}

// The purge thread is joined first, because it uses the locks and maps that are destroyed next.
CZovKVTResponseCacheStore::~CZovKVTResponseCacheStore() {
    StopPurgeThread();
    PurgeResponseCaches(false);
}

void CZovKVTResponseCacheStore::StopPurgeThread() {
    {
        std::lock_guard guard(m_purgeLock);
        // Set under the lock that PurgeLoop holds while it tests the flag, so the wake-up can't
        // fall between its test and its wait.
        m_purgeStop = true;
    }
    m_purgeWake.notify_all();
    // After the join the thread is no longer joinable, which makes a second call, such as the
    // destructor's, harmless.
    if (m_purgeThread.joinable()) m_purgeThread.join();
}

void CZovKVTResponseCacheStore::PurgeLoop(std::chrono::milliseconds interval) {
    std::unique_lock lock(m_purgeLock);
    while (!m_purgeStop) {
        // Released during the purge so that StopPurgeThread can set the flag meanwhile; the wait's
        // condition then sees it at once. The first purge runs before the first wait.
        lock.unlock();
        PurgeResponseCaches(true);
        lock.lock();
        m_purgeWake.wait_for(lock, interval, [this] { return m_purgeStop; });
    }
}

// The wait has no time limit: it ends when the key's owner unlocks it or a full purge forgets the
// owners. On a miss `responses` stays as it was.
bool CZovKVTResponseCacheStore::GetCachedResponses(const std::u16string& key, int64_t maxAge,
                                                   KVTDataResponseList& responses) {
    {
        // Another channel of the session executes this request now: its result is what we want.
        std::unique_lock lock(m_keyLock);
        const auto self = std::this_thread::get_id();
        m_keyReleased.wait(lock, [&] {
            const auto it = m_keyOwners.find(key);
            // The owner itself passes, since it would otherwise wait for its own unlock.
            return it == m_keyOwners.end() || it->second == self;
        });
    }
    std::lock_guard guard(m_cacheLock);
    const auto it = m_caches.find(key);
    if (it == m_caches.end() || !it->second->IsValid(uint32_t(maxAge))) return false;
    responses = it->second->GetResponses();
    return true;
}

// Replaces an entry of the same key. The new entry is built before the lock is taken, and `old` is
// declared before the guard so that the replaced one is destroyed after the unlock.
bool CZovKVTResponseCacheStore::StoreResponses(const std::u16string& key, const KVTDataResponseList& responses,
                                               int64_t lifetime) {
    auto entry = std::make_unique<CZovKVTResponseCache>(responses, uint32_t(lifetime));
    std::unique_ptr<CZovKVTResponseCache> old;
    std::lock_guard guard(m_cacheLock);
    auto& slot = m_caches[key];
    old = std::move(slot);
    slot = std::move(entry);
    return true;
}

// Doesn't wait: false means that the key already has an owner, be it the calling thread itself.
bool CZovKVTResponseCacheStore::LockCacheKey(const std::u16string& key) {
    std::lock_guard guard(m_keyLock);
    return m_keyOwners.emplace(key, std::this_thread::get_id()).second;
}

bool CZovKVTResponseCacheStore::UnlockCacheKey(const std::u16string& key) {
    {
        std::lock_guard guard(m_keyLock);
        const auto it = m_keyOwners.find(key);
        // Ownership goes by thread, so the thread that locked the key has to be the one that
        // unlocks it.
        if (it == m_keyOwners.end() || it->second != std::this_thread::get_id()) return false;
        m_keyOwners.erase(it);
    }
    m_keyReleased.notify_all();
    return true;
}

// The one place that holds both locks, the cache lock first; new code that needs both must keep
// this order to avoid a deadlock. Dropped entries are moved out and destroyed after the locks are
// released.
void CZovKVTResponseCacheStore::PurgeResponseCaches(bool onlyExpired) {
    std::vector<std::unique_ptr<CZovKVTResponseCache>> dropped;
    {
        std::lock_guard cache(m_cacheLock);
        std::lock_guard keys(m_keyLock);
        const uint32_t now = CZovKVTResponseCache::Now();
        for (auto it = m_caches.begin(); it != m_caches.end();) {
            if (!onlyExpired || it->second->IsExpired(now)) {
                dropped.push_back(std::move(it->second));
                it = m_caches.erase(it);
            } else {
                ++it;
            }
        }
        // A full purge also frees the keys, so threads waiting in GetCachedResponses go on, and a
        // former owner's UnlockCacheKey returns false.
        if (!onlyExpired) m_keyOwners.clear();
    }
    if (!onlyExpired) m_keyReleased.notify_all();
}

size_t CZovKVTResponseCacheStore::GetEntryCount() {
    std::lock_guard guard(m_cacheLock);
    return m_caches.size();
}
