// Internal commands: the runtime's net -> baud-rate map and its reset value, answered without
// a bus; and the comparam mutex that guards them.

#include <Zov/KVTDataCollection/Protocol/ZovKVTInternalCmdProt.h>
#include <Zov/KVTDataCollection/Protocol/ZovKVTNetBaudrateMap.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

// Sends one command and fetches its reply. The returned length must equal the size of the reply,
// and the timestamp must be 0, as no bus is involved.
KVTByteArray Execute(CZovKVTInternalCmdProt& adapter, const KVTByteArray& request) {
    adapter.fn_SendRequest(request);
    // The reply and the timestamp start with wrong values, so a fn_GetReply that leaves them
    // untouched fails the checks.
    KVTByteArray reply{0xCC};
    uint32_t timestamp = 99;
    const uint32_t length = adapter.fn_GetReply(reply, timestamp);
    EXPECT_EQ(length, reply.size());
    EXPECT_EQ(timestamp, 0u);
    return reply;
}

// Leaves the process-wide map and reset value as a fresh runtime has them.
class InternalCmdTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The functions ending in Locked do not take the mutex themselves; the guard holds it for
        // the whole cleanup. Setting a baud rate of 0 removes the entry.
        CZovKVTComparamMutexGuard guard;
        for (const auto& [net, baudrate] : ZovKVTNetBaudrateMap::fn_EntriesLocked())
            ZovKVTNetBaudrateMap::fn_SetLocked(net, 0);
        ZovKVTNetBaudrateMap::fn_SetResetValueLocked(1);
    }
    CZovKVTInternalCmdProt adapter;
};

TEST_F(InternalCmdTest, SetListAndRemoveANetBaudrate) {
    EXPECT_EQ(Execute(adapter, {1, 0, 0, 0}), (KVTByteArray{1, 0, 0, 0}));
    // A set request is the command id 0, the net and the baud rate, four bytes each in
    // little-endian order: 0x000186A0 is 100000. The reply repeats only the id.
    EXPECT_EQ(Execute(adapter, {0, 0, 0, 0, 1, 0, 0, 0, 0xA0, 0x86, 0x01, 0x00}), (KVTByteArray{0, 0, 0, 0}));
    EXPECT_EQ(fn_GetBaudrateOfNet(1), 100000u);
    // A net without an entry reads as 0, which therefore cannot be stored as a rate.
    EXPECT_EQ(fn_GetBaudrateOfNet(2), 0u);
    Execute(adapter, {0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0xA1, 0x07, 0x00});  // net 0: 500000
    Execute(adapter, {0, 0, 0, 0, 1, 0, 0, 0, 0x48, 0xE8, 0x01, 0x00});  // net 1 replaced: 125000
    // The reply is the id followed by eight bytes for each entry, here 4 + 2 × 8 = 20. Net 0 comes
    // first although net 1 was set before it.
    EXPECT_EQ(Execute(adapter, {1, 0, 0, 0}),
              (KVTByteArray{1, 0, 0, 0, 0, 0, 0, 0, 0x20, 0xA1, 0x07, 0, 1, 0, 0, 0, 0x48, 0xE8, 0x01, 0}));
    // A baud rate of 0 removes the entry of net 1 instead of storing it.
    EXPECT_EQ(Execute(adapter, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}), (KVTByteArray{0, 0, 0, 0}));
    EXPECT_EQ(fn_GetBaudrateOfNet(1), 0u);
    EXPECT_EQ(Execute(adapter, {0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}), (KVTByteArray{0, 0, 0, 0})) << "removing nothing";
    EXPECT_EQ(Execute(adapter, {1, 0, 0, 0}), (KVTByteArray{1, 0, 0, 0, 0, 0, 0, 0, 0x20, 0xA1, 0x07, 0}));
}

// Command 3 reads the reset value and command 2 sets it. The set reply carries no value, so the
// change is checked by reading again.
TEST_F(InternalCmdTest, ResetValueStartsAtOneAndCanBeChanged) {
    EXPECT_EQ(Execute(adapter, {3, 0, 0, 0}), (KVTByteArray{3, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Execute(adapter, {2, 0, 0, 0, 0, 0, 0, 0}), (KVTByteArray{2, 0, 0, 0}));
    EXPECT_EQ(Execute(adapter, {3, 0, 0, 0}), (KVTByteArray{3, 0, 0, 0, 0, 0, 0, 0}));
}

struct ErrorCase {
    const char* name;
    KVTByteArray request;
    // 2 stands for a request of the wrong length and 3 for an unknown command id.
    uint8_t error;
};

class InternalCmdErrorTest : public InternalCmdTest, public ::testing::WithParamInterface<ErrorCase> {};

// An error reply has four 0xFF bytes in place of the command id, then the error code in four
// bytes. The list and reset commands afterwards show that the refused request left no trace in the
// shared state.
TEST_P(InternalCmdErrorTest, BadRequestsGetAnErrorReplyAndChangeNothing) {
    EXPECT_EQ(Execute(adapter, GetParam().request), (KVTByteArray{0xFF, 0xFF, 0xFF, 0xFF, GetParam().error, 0, 0, 0}));
    EXPECT_EQ(Execute(adapter, {1, 0, 0, 0}), (KVTByteArray{1, 0, 0, 0}));
    EXPECT_EQ(Execute(adapter, {3, 0, 0, 0}), (KVTByteArray{3, 0, 0, 0, 1, 0, 0, 0}));
}

// A known command must have its exact length, so both one byte too few and one too many are
// refused. UnknownLong has the id 0x01000004: the command is compared in all four bytes, and an
// unknown one gives 3 whatever its length. The last argument puts the case names into the test
// names.
INSTANTIATE_TEST_SUITE_P(
    Requests, InternalCmdErrorTest,
    ::testing::Values(ErrorCase{"Empty", {}, 2}, ErrorCase{"ShortId", {1, 0}, 2},
                      ErrorCase{"SetWithoutArguments", {2, 0, 0, 0}, 2},
                      ErrorCase{"SetBaudrateShort", {0, 0, 0, 0, 1, 0, 0, 0, 0xA0, 0x86, 0x01}, 2},
                      ErrorCase{"SetBaudrateLong", {0, 0, 0, 0, 1, 0, 0, 0, 0xA0, 0x86, 0x01, 0, 0}, 2},
                      ErrorCase{"ListWithArgument", {1, 0, 0, 0, 0}, 2},
                      ErrorCase{"GetResetWithArgument", {3, 0, 0, 0, 0, 0, 0, 0}, 2},
                      ErrorCase{"Unknown", {9, 0, 0, 0}, 3}, ErrorCase{"UnknownLong", {4, 0, 0, 1, 5}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InternalCmdTest, ReplyIsKeptUntilTheNextRequest) {
    adapter.fn_SendRequest({3, 0, 0, 0});
    KVTByteArray reply;
    uint32_t timestamp = 0;
    adapter.fn_GetReply(reply, timestamp);
    // Reading does not use up the reply; it can be fetched again.
    EXPECT_EQ(adapter.fn_GetReply(reply, timestamp), 8u);
    adapter.fn_SendRequest({9, 0, 0, 0});
    EXPECT_EQ(adapter.fn_GetReply(reply, timestamp), 8u);
    // Both replies are eight bytes long, so the length cannot show the change. The first byte can:
    // it was 3 before.
    EXPECT_EQ(reply[0], 0xFF);
    CZovKVTInternalCmdProt fresh;
    // Without an earlier request the length is 0, and the reply vector, still filled from the last
    // read, is emptied.
    EXPECT_EQ(fresh.fn_GetReply(reply, timestamp), 0u);
    EXPECT_TRUE(reply.empty());
}

TEST_F(InternalCmdTest, AdapterKeepsTheNeutralProtocolBehaviour) {
    // The null pointers show that these answers depend neither on comparams nor on the library.
    EXPECT_EQ(adapter.fn_GetBaudrate(nullptr, nullptr), 0u);
    EXPECT_EQ(adapter.fn_GetTimeout(nullptr, nullptr), 0u);
    EXPECT_EQ(adapter.fn_Configure(nullptr, nullptr, nullptr), 0u);
    EXPECT_FALSE(adapter.fn_UseResponseFilters());
}

// The argument is the number of control sessions still open. The map is emptied only when that
// number is 0 and the reset value is not 0.
TEST_F(InternalCmdTest, MapIsEmptiedWhenTheLastControlSessionEndsAndResetIsOn) {
    Execute(adapter, {0, 0, 0, 0, 3, 0, 0, 0, 0x20, 0xA1, 0x07, 0x00});
    fn_ResetNetBaudrateMapAtSessionEnd(1);
    EXPECT_EQ(fn_GetBaudrateOfNet(3), 500000u) << "another control client is left";
    Execute(adapter, {2, 0, 0, 0, 0, 0, 0, 0});
    fn_ResetNetBaudrateMapAtSessionEnd(0);
    EXPECT_EQ(fn_GetBaudrateOfNet(3), 500000u) << "reset value 0 keeps the entries";
    // A value other than 1 also switches the reset on.
    Execute(adapter, {2, 0, 0, 0, 5, 0, 0, 0});
    fn_ResetNetBaudrateMapAtSessionEnd(0);
    EXPECT_EQ(fn_GetBaudrateOfNet(3), 0u);
}

// The mutex counts its holds: two waits by one thread need two releases, and a third release
// answers 1 again. A release from a thread that does not own it also answers 1 and takes nothing
// from the owner's count.
TEST(ComparamMutexTest, OwnerMayTakeItAgainAndOthersCannotRelease) {
    EXPECT_EQ(fn_ReleaseComparamMutex(), 1u) << "not held";
    ASSERT_EQ(fn_WaitComparamMutex(), 0u);
    ASSERT_EQ(fn_WaitComparamMutex(), 0u);
    EXPECT_EQ(std::async(std::launch::async, [] { return fn_ReleaseComparamMutex(); }).get(), 1u);
    EXPECT_EQ(fn_GetBaudrateOfNet(42), 0u) << "the owner reads under its own hold";
    EXPECT_EQ(fn_ReleaseComparamMutex(), 0u);
    EXPECT_EQ(fn_ReleaseComparamMutex(), 0u);
    EXPECT_EQ(fn_ReleaseComparamMutex(), 1u);
}

TEST(ComparamMutexTest, OtherThreadsWaitWhileItIsHeld) {
    // The promise held tells the main thread that the owner has the mutex, and release lets the
    // owner give it back. This fixes the order without relying on sleeps.
    std::promise<void> held, release;
    std::atomic<bool> otherGotIt{false};
    std::thread owner([&] {
        fn_WaitComparamMutex();
        held.set_value();
        release.get_future().wait();
        // Checked while the mutex is still held; after the release the other thread could set the
        // flag at any moment.
        EXPECT_FALSE(otherGotIt.load());
        fn_ReleaseComparamMutex();
    });
    held.get_future().wait();
    // The async policy is needed: a deferred task would not start by itself, and wait_for would
    // return deferred instead of timeout.
    auto other = std::async(std::launch::async, [&] {
        fn_WaitComparamMutex();
        otherGotIt = true;
        fn_ReleaseComparamMutex();
    });
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release.set_value();
    owner.join();
    EXPECT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(otherGotIt.load());
}

// Several logical channels set and read net baud rates at once; every command sees a
// consistent map.
TEST_F(InternalCmdTest, ConcurrentCommandsKeepTheMapConsistent) {
    std::vector<std::thread> threads;
    // Each thread has its own net, so it can expect to read back exactly the rate it has just set,
    // whatever the others do.
    for (uint8_t net = 10; net < 14; ++net) {
        threads.emplace_back([net] {
            // The reply is kept in the adapter, so each thread uses its own; only the map is
            // shared.
            CZovKVTInternalCmdProt own;
            for (uint32_t i = 1; i <= 200; ++i) {
                KVTByteArray request{0, 0, 0, 0, net, 0, 0, 0, uint8_t(i), uint8_t(i >> 8), 0, 0};
                own.fn_SendRequest(request);
                EXPECT_EQ(fn_GetBaudrateOfNet(net), i);
                own.fn_SendRequest({1, 0, 0, 0});
                KVTByteArray reply;
                uint32_t ts = 0;
                own.fn_GetReply(reply, ts);
                // A list reply is four bytes plus eight per entry, so the remainder is 4 for any
                // number of nets. An error reply of eight bytes would give 0.
                EXPECT_EQ(reply.size() % 8, 4u);
            }
        });
    }
    for (auto& t : threads) t.join();
    for (uint8_t net = 10; net < 14; ++net) EXPECT_EQ(fn_GetBaudrateOfNet(net), 200u);
}

}  // namespace
