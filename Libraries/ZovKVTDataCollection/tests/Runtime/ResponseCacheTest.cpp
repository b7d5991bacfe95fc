// The session's response cache: keys from the request's input parameters, validity by age,
// expiry and purging, and key locks that make a second channel wait for the first one's result.
#include <Zov/KVTDataCollection/Data/ZovKVTDataField.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataParameter.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataResponse.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTResponseCache.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Exercises the response cache in three layers: the key text built from a request's input
// parameters, the age rules of one entry, and the store with its lookups, purging and key locks.
// Responses makes a list of one response whose id tells which stored value a lookup returned. The
// entry test passes its own tick counts, while the store tests run on the real clock and wait for
// it. Lock tests start a second thread, because a key belongs to the thread that locked it and a
// lookup from another one waits for its release.
KVTDataResponseList Responses(const std::u16string& id) {
    KVTDataResponseList list(1);
    list.front().fn_SetResponseId(id);
    list.front().fn_CreateNewDataStructure()->fn_CreateNewParameterDc(u"P")->fn_SetValue(u"1");
    return list;
}

TEST(ResponseCacheKey, PartsFollowTheInputParametersInOrder) {
    CZovKVTDataStructure request;
    request.fn_CreateNewParameter(u"P1", u"1");
    request.fn_CreateNewStructure(u"S")->fn_CreateNewParameter(u"P2", u"x");
    CZovKVTDataField* field = request.fn_CreateNewField(u"F");
    field->fn_CreateNewStructure(u"I0")->fn_CreateNewParameter(u"A", u"3");
    field->fn_CreateNewStructure(u"I1")->fn_CreateNewParameter(u"A", u"4");
    // After the head, each parameter adds "//", its path, "//", its value and "//", which is where
    // the runs of four slashes come from. A structure's name is put directly before the
    // parameter's ("SP2"); a field adds the item's position, not its name, so I1 appears as
    // "F:1:A".
    EXPECT_EQ(ZovKVTCacheKey::BuildCacheKey(u"f.odx", u"DiagService", 7, &request),
              u"f.odx//DiagService//7//P1//1////SP2//x////F:0:A//3////F:1:A//4//");
    EXPECT_EQ(ZovKVTCacheKey::BuildCacheKey(u"f.odx", u"S", -1, nullptr), u"f.odx//S//-1//");

    CZovKVTDataStructure other;
    other.fn_CreateNewParameter(u"P1", u"2");
    EXPECT_NE(ZovKVTCacheKey::BuildCacheKey(u"f.odx", u"S", 0, &other),
              ZovKVTCacheKey::BuildCacheKey(u"f.odx", u"S", 0, &request));
}

TEST(ResponseCacheEntry, ValidityAndExpiryByTickCount) {
    // Stored at tick 5000 with a lifetime of 1000. Validity depends on the age the caller accepts
    // and expiry on the entry's lifetime, so at 6001, age 1001, the entry is both valid and
    // expired.
    const CZovKVTResponseCache entry({}, 1000, 5000);
    struct Case {
        uint32_t now, maxAge;
        bool valid, expired;
    };
    const Case cases[] = {
        {5000, 0, true, false},     // same tick, max age 0
        {5001, 0, false, false},    // a millisecond later
        {6000, 5000, true, false},  // lifetime reached, not passed
        {6001, 5000, true, true},   // expired but still young enough for this caller
        {4999, 5000, false, true},  // the tick count wrapped since the store
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entry.IsValid(c.maxAge, c.now), c.valid) << c.now;
        EXPECT_EQ(entry.IsExpired(c.now), c.expired) << c.now;
    }
}

TEST(ResponseCacheStore, HitsCopiesReplacesAndPurges) {
    CZovKVTResponseCacheStore store(false);
    KVTDataResponseList out;
    EXPECT_FALSE(store.GetCachedResponses(u"k", 5000, out));
    EXPECT_TRUE(store.StoreResponses(u"k", Responses(u"R1"), 1000));
    ASSERT_TRUE(store.GetCachedResponses(u"k", 5000, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.front().fn_GetResponseId(), u"R1");
    EXPECT_EQ(out.front().fn_GetDataByIndex(0)->fn_GetParameterBySName(u"P")->fn_GetValueAsString(), u"1");
    // Storing under a key in use replaces the entry, so the count stays 1. The lifetime of 0 does
    // not stop the next lookup, which accepts an age up to 5000.
    EXPECT_TRUE(store.StoreResponses(u"k", Responses(u"R2"), 0));
    ASSERT_TRUE(store.GetCachedResponses(u"k", 5000, out));
    EXPECT_EQ(out.front().fn_GetResponseId(), u"R2");
    EXPECT_EQ(store.GetEntryCount(), 1u);

    store.StoreResponses(u"long", Responses(u"L"), 60000);
    // Lifetime 0 expires with the next tick.
    const uint32_t stored = CZovKVTResponseCache::Now();
    while (CZovKVTResponseCache::Now() == stored) std::this_thread::yield();
    // With true only expired entries go, so "long" with its 60000 survives; with false the store
    // is emptied.
    store.PurgeResponseCaches(true);
    EXPECT_FALSE(store.GetCachedResponses(u"k", 5000, out));
    EXPECT_TRUE(store.GetCachedResponses(u"long", 5000, out));
    store.PurgeResponseCaches(false);
    EXPECT_EQ(store.GetEntryCount(), 0u);
}

TEST(ResponseCacheStore, KeyLocksAreExclusiveAndOwned) {
    CZovKVTResponseCacheStore store(false);
    EXPECT_FALSE(store.UnlockCacheKey(u"k"));
    EXPECT_TRUE(store.LockCacheKey(u"k"));
    // The lock is not recursive: the thread that holds the key is refused too, at once.
    EXPECT_FALSE(store.LockCacheKey(u"k"));  // no waiting
    // The lambda negates the result, so true means that another thread could not release the key.
    EXPECT_TRUE(std::async(std::launch::async, [&] { return !store.UnlockCacheKey(u"k"); }).get());
    EXPECT_TRUE(store.UnlockCacheKey(u"k"));
    EXPECT_TRUE(store.LockCacheKey(u"k"));
    EXPECT_TRUE(store.UnlockCacheKey(u"k"));
}

TEST(ResponseCacheStore, ASecondRequestWaitsForTheFirstOnesResult) {
    CZovKVTResponseCacheStore store(false);
    ASSERT_TRUE(store.LockCacheKey(u"k"));
    std::atomic<bool> returned{false};
    auto waiter = std::async(std::launch::async, [&] {
        KVTDataResponseList out;
        const bool hit = store.GetCachedResponses(u"k", 60000, out);
        returned = true;
        return hit && out.size() == 1 && out.front().fn_GetResponseId() == u"R";
    });
    // The waiter cannot return while the key is locked: it must see the stored result.
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
    EXPECT_FALSE(returned);
    // The result is stored before the key is released. The other way round, the waiter could wake
    // to an empty cache and report a miss.
    store.StoreResponses(u"k", Responses(u"R"), 60000);
    EXPECT_TRUE(store.UnlockCacheKey(u"k"));
    EXPECT_TRUE(waiter.get());
}

TEST(ResponseCacheStore, PurgeThreadRemovesExpiredEntriesAndStops) {
    CZovKVTResponseCacheStore store(true, 5ms);
    EXPECT_TRUE(store.IsPurgeRunning());
    store.StoreResponses(u"k", Responses(u"R"), 0);
    // The deadline bounds the wait, so a purge thread that never removes the entry fails the test
    // instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (store.GetEntryCount() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(store.GetEntryCount(), 0u);
    store.StopPurgeThread();
    EXPECT_FALSE(store.IsPurgeRunning());
}

}  // namespace
