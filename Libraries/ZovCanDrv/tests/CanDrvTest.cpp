#include "CanDrvTestSupport.h"
#include "FrameBits.h"

#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/NamedSync.h"

#include <chrono>
#include <dlfcn.h>
#include <future>
#include <thread>

using namespace Zov::CanDrv;
using namespace Zov::CanDrv::Test;
using namespace std::chrono_literals;
using Zov::Platform::LoadLE16;
using Zov::Platform::LoadLE32;

using Clock = std::chrono::steady_clock;

TEST_F(CanDrvTest, HandlesLieInTheirRangeAndBadArgumentsGiveErrors) {
    int32_t a = Open(1), b = Open(1);
    EXPECT_GE(a, kFirstHandle);
    EXPECT_LT(b, kFirstHandle + kHandleCount);
    EXPECT_NE(a, b);

    int32_t h = 0;
    EXPECT_EQ(canOpen(1, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), kCanErrInvalidParameter);
    EXPECT_EQ(canOpen(0x10000, 0, 0, 0, 0, nullptr, nullptr, nullptr, &h), kCanErrInvalidParameter);
    const std::string longName(64, 'e');
    EXPECT_EQ(canOpen(1, 0, 0, 0, 0, nullptr, nullptr, longName.c_str(), &h), kCanErrInvalidParameter);

    CMSG f = Frame(0x100, {1});
    int32_t n = 1;
    const int32_t unknown = 0x1234, closed = kFirstHandle + kHandleCount - 1;
    for (int32_t bad : {unknown, closed, 0, -1}) {
        n = 1;
        EXPECT_EQ(canSend(bad, &f, &n), kCanErrInvalidHandle);
        EXPECT_EQ(n, 0);
        n = 1;
        EXPECT_EQ(canRead(bad, &f, &n), kCanErrInvalidHandle);
        EXPECT_EQ(canClose(bad), kCanErrInvalidHandle);
        EXPECT_EQ(canSetBaudrateForce(bad, 2), kCanErrInvalidHandle);
        EXPECT_EQ(canSetFilterMode(bad, 1), kCanErrInvalidHandle);
        EXPECT_EQ(canBreakcanRead(bad), kCanErrInvalidHandle);
        EXPECT_EQ(canClearBuffer(bad), kCanErrInvalidHandle);
    }
    // Null records and counts, counts out of range, frames that cannot exist.
    EXPECT_EQ(canSend(a, nullptr, &n), kCanErrInvalidParameter);
    EXPECT_EQ(canSend(a, &f, nullptr), kCanErrInvalidParameter);
    for (int32_t count : {0, -1, INT32_MIN}) {
        n = count;
        EXPECT_EQ(canSend(a, &f, &n), kCanErrInvalidParameter);
        EXPECT_EQ(n, 0);
        n = count;
        EXPECT_EQ(canRead(a, &f, &n), kCanErrInvalidParameter);
    }
    for (CMSG bad : {Frame(0x800), Frame(0x20000000, {}, true)}) {
        n = 1;
        EXPECT_EQ(canSend(a, &bad, &n), kCanErrInvalidParameter);
    }
    CMSG tooLong = Frame(1);
    tooLong.len = 9;
    n = 1;
    EXPECT_EQ(canSend(a, &tooLong, &n), kCanErrInvalidParameter);
    EXPECT_EQ(canStatus(a, nullptr), kCanErrInvalidParameter);
    EXPECT_EQ(canGetBusloadExtended(a, nullptr), kCanErrInvalidParameter);
    EXPECT_EQ(canGetCounterExtended(a, nullptr), kCanErrInvalidParameter);
    EXPECT_EQ(canInstruction(a, nullptr), kCanErrInvalidParameter);
    EXPECT_EQ(canSetBaudrateForce(a, 8), kCanErrInvalidParameter);
    EXPECT_EQ(canSetTimeout(a, 2, 10), kCanErrInvalidParameter);
    EXPECT_EQ(canGetTimeout(a, 0, nullptr), kCanErrInvalidParameter);
    EXPECT_EQ(canSetFilterJ2534(a, 1, 10, 9), kCanErrInvalidParameter);
    EXPECT_EQ(canSetFilterMode(a, 5), kCanErrInvalidParameter);
    EXPECT_EQ(createCustomSharedMemory(nullptr, 0, 16, 4), kCanErrInvalidParameter);
    EXPECT_EQ(canSetVirtual(3, 3, 1), kCanErrInvalidParameter);
    // Nothing was sent by any of this.
    EXPECT_TRUE(Drain(b).empty());

    EXPECT_EQ(canClose(a), kCanOk);
    Forget(a);
    n = 1;
    EXPECT_EQ(canSend(a, &f, &n), kCanErrInvalidHandle);
}

TEST_F(CanDrvTest, FramesReachEveryOtherNodeInOrderAndTheSenderOnlyAsEcho) {
    int32_t sender = Open(2, 2, /*echo=*/true), quiet = Open(2, 2), other = Open(2, 2);
    std::vector<CMSG> frames;
    for (uint8_t i = 0; i < 50; ++i) frames.push_back(Frame(0x700 + i % 4, {i, 0xAA}));
    frames.push_back(Frame(0x18DAF110, {1, 2, 3, 4, 5, 6, 7, 8}, true));
    frames.back().flags2 = 1;
    int32_t n = int32_t(frames.size());
    ASSERT_EQ(canSend(sender, frames.data(), &n), kCanOk);
    EXPECT_EQ(n, 51);
    EXPECT_EQ(SendOne(quiet, Frame(0x123, {9})), kCanOk);

    auto atOther = Drain(other);
    ASSERT_EQ(atOther.size(), 52u);
    for (size_t i = 0; i < 51; ++i) {
        EXPECT_EQ(atOther[i].id, frames[i].id);
        EXPECT_EQ(atOther[i].len, frames[i].len);
        EXPECT_EQ(0, memcmp(atOther[i].data, frames[i].data, frames[i].len));
        EXPECT_EQ(atOther[i].flags & kCanMsgEcho, 0);
        EXPECT_NE(atOther[i].time, 0u);
        if (i > 0) {
            EXPECT_GE(atOther[i].time, atOther[i - 1].time);
        }
    }
    EXPECT_EQ(atOther[50].flags, kCanMsgExtended);
    EXPECT_EQ(atOther[50].flags2, 1);
    EXPECT_EQ(atOther[51].id, 0x123u);

    auto atSender = Drain(sender);  // own frames as echo, then the other node's frame
    ASSERT_EQ(atSender.size(), 52u);
    EXPECT_EQ(atSender[0].flags, kCanMsgEcho);
    EXPECT_EQ(atSender[50].flags, kCanMsgEcho | kCanMsgExtended);
    EXPECT_EQ(atSender[51].flags, 0);
    EXPECT_EQ(Drain(quiet).size(), 51u);  // no echo asked for
}

TEST_F(CanDrvTest, RemoteFramesKeepTheirFlagAndCarryNoData) {
    int32_t sender = Open(2, 2, /*echo=*/true), other = Open(2, 2);
    CMSG remote = Frame(0x7DF, {0x11, 0x22, 0x33}), remoteExtended = Frame(0x18DAF110, {}, true);
    remote.flags |= kCanMsgRemote;  // asks for 3 bytes; the data given is not sent
    remoteExtended.flags |= kCanMsgRemote;
    remoteExtended.len = 8;
    CMSG frames[] = {remote, remoteExtended};
    int32_t n = 2;
    ASSERT_EQ(canSend(sender, frames, &n), kCanOk);
    auto atOther = Drain(other);
    ASSERT_EQ(atOther.size(), 2u);
    EXPECT_EQ(atOther[0].flags, kCanMsgRemote);
    EXPECT_EQ(atOther[0].len, 3);
    EXPECT_EQ(atOther[0].data[0], 0);
    EXPECT_EQ(atOther[1].flags, kCanMsgRemote | kCanMsgExtended);
    EXPECT_EQ(atOther[1].len, 8);
    auto atSender = Drain(sender);
    ASSERT_EQ(atSender.size(), 2u);
    EXPECT_EQ(atSender[0].flags, kCanMsgRemote | kCanMsgEcho);
}

TEST_F(CanDrvTest, ConcurrentSendersLoseNothingAndKeepTheirOwnOrder) {
    constexpr int kSenders = 4, kFrames = 2000;
    int32_t receiver = Open(12, 2, false, kMaxReceiveQueue);
    ASSERT_EQ(canSetTimeout(receiver, 0, 30000), kCanOk);  // a loaded machine may hold the senders
    std::vector<int32_t> senders;
    for (int i = 0; i < kSenders; ++i) senders.push_back(Open(12, 2));
    std::vector<std::jthread> threads;  // joined on every way out of the test
    for (int i = 0; i < kSenders; ++i)
        threads.emplace_back([&, i] {
            for (uint32_t k = 0; k < kFrames; ++k) {
                CMSG f = Frame(0x100 + uint32_t(i));
                f.len = 4;
                Zov::Platform::StoreLE32(f.data, k);
                EXPECT_EQ(SendOne(senders[size_t(i)], f), kCanOk);
            }
        });
    std::vector<uint32_t> next(kSenders, 0);
    int got = 0;
    std::vector<CMSG> buf(512);
    while (got < kSenders * kFrames) {
        int32_t n = int32_t(buf.size());
        ASSERT_EQ(canRead(receiver, buf.data(), &n), kCanOk) << "after " << got;
        for (int32_t i = 0; i < n; ++i, ++got) {
            size_t s = buf[size_t(i)].id - 0x100;
            ASSERT_LT(s, size_t(kSenders));
            EXPECT_EQ(LoadLE32(buf[size_t(i)].data), next[s]++);
        }
    }
    for (auto& t : threads) t.join();
    EXPECT_TRUE(Drain(receiver).empty());
}

TEST_F(CanDrvTest, FramesStayOnTheirNetAndTheirBaudRate) {
    int32_t a = Open(3, 2), sameNet = Open(3, 2), otherBaud = Open(3, 4), otherNet = Open(4, 2);
    ASSERT_EQ(SendOne(a, Frame(0x10, {1})), kCanOk);
    EXPECT_EQ(Drain(sameNet).size(), 1u);
    EXPECT_TRUE(Drain(otherBaud).empty());
    EXPECT_TRUE(Drain(otherNet).empty());
}

TEST_F(CanDrvTest, FiltersSelectWhatAHandleReceives) {
    struct Case {
        const char* what;
        std::function<void(int32_t)> setUp;
        std::vector<CMSG> passing, blocked;
    };
    const std::vector<Case> cases = {
        {"mode 0 passes all", [](int32_t) {}, {Frame(0x1), Frame(0x1FFFFFFF, {}, true)}, {}},
        {"range pass",
         [](int32_t h) {
             canSetFilterMode(h, kFilterModeRange);
             canSetFilterJ2534(h, 1, 0x7E8, 0x7EF);
         },
         {Frame(0x7E8), Frame(0x7EF), Frame(0x7E8, {}, true)},  // bounds without bit 31: any format
         {Frame(0x7E7), Frame(0x7F0)}},
        {"range with a block inside",
         [](int32_t h) {
             canSetFilterMode(h, kFilterModeRange);
             canSetFilterJ2534(h, 1, 0x100, 0x1FF);
             canSetFilterJ2534(h, 0, 0x150, 0x150);
         },
         {Frame(0x100), Frame(0x151)},
         {Frame(0x150)}},
        {"range of flagged 29-bit identifiers",
         [](int32_t h) {
             canSetFilterMode(h, kFilterModeRange);
             canSetFilterJ2534(h, 1, 0x98DAF100, 0x98DAF1FF);
         },
         {Frame(0x18DAF110, {}, true)},
         {Frame(0x110)}},
        {"mask mode without filters passes nothing",
         [](int32_t h) { canSetFilterMode(h, kFilterModeMask); },
         {},
         {Frame(0x1), Frame(0x18FECA00, {}, true)}},
        {"mask: all 29-bit frames but those from address 0x25",
         [](int32_t h) {
             canSetFilterMode(h, kFilterModeMask);
             canSetFilterJ2534_2(h, 1, 0xC0000000, 0, 0, 0x80000000, 0, 0);
             canSetFilterJ2534_2(h, 0, 0xC00000FF, 0, 0, 0x80000025, 0, 0);
         },
         {Frame(0x18FECA00, {}, true), Frame(0x0CF00426, {}, true)},
         {Frame(0x18FECA25, {}, true), Frame(0x25)}},
        {"mask on identifier and first data byte",
         [](int32_t h) {
             canSetFilterMode(h, kFilterModeMask);
             canSetFilterJ2534_2(h, 1, 0xC00007FF, 0, 0xFF000000, 0x7E8, 0, 0x10000000);
         },
         {Frame(0x7E8, {0x10, 0x14})},
         {Frame(0x7E8, {0x11}), Frame(0x7E9, {0x10}), Frame(0x7E8, {})}},
        {"all identifiers override the mode",
         [](int32_t h) {
             canSetFilterMode(h, kFilterModeMask);
             canEnableAllIds(h, 1);
         },
         {Frame(0x3)},
         {}},
        {"filters removed",
         [](int32_t h) {
             canSetFilterMode(h, kFilterModeRange);
             canSetFilterJ2534(h, 1, 0x10, 0x10);
             canDeleteFilterJ2534(h);
             canSetFilterJ2534(h, 1, 0x20, 0x20);
         },
         {Frame(0x20)},
         {Frame(0x10)}},
    };
    // The second-flag bit 30 of the mask id: the pattern above has it clear, so such frames fail.
    CMSG second = Frame(0x18FECA00, {}, true);
    second.flags2 = 1;
    for (const auto& c : cases) {
        int32_t sender = Open(5, 2), receiver = Open(5, 2);
        c.setUp(receiver);
        std::vector<CMSG> all = c.passing;
        all.insert(all.end(), c.blocked.begin(), c.blocked.end());
        for (auto& f : all) ASSERT_EQ(SendOne(sender, f), kCanOk) << c.what;
        auto got = Drain(receiver);
        ASSERT_EQ(got.size(), c.passing.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].id, c.passing[i].id) << c.what;
        if (std::string(c.what).starts_with("mask: all")) {
            ASSERT_EQ(SendOne(sender, second), kCanOk);
            EXPECT_TRUE(Drain(receiver).empty()) << "second flag";
        }
        canClose(sender);
        canClose(receiver);
        Forget(sender);
        Forget(receiver);
    }
    int32_t h = Open(5);
    for (uint32_t i = 0; i < kMaxFilters; ++i) EXPECT_EQ(canSetFilterJ2534(h, 1, i, i), kCanOk);
    EXPECT_EQ(canSetFilterJ2534(h, 1, 99, 99), kCanErrNoResources);
}

TEST_F(CanDrvTest, ReadWaitsForTheTimeOutAndBreakEndsItAtOnce) {
    int32_t a = Open(6), b = Open(6);
    CMSG f;
    int32_t n = 1;
    ASSERT_EQ(canSetTimeout(b, 0, 60), kCanOk);
    int32_t t = 0;
    EXPECT_EQ(canGetTimeout(b, 0, &t), kCanOk);
    EXPECT_EQ(t, 60);
    auto start = Clock::now();
    EXPECT_EQ(canRead(b, &f, &n), kCanErrRxTimeout);
    EXPECT_EQ(n, 0);
    EXPECT_GE(Clock::now() - start, 60ms);

    // A blocked read returns as soon as a frame arrives.
    ASSERT_EQ(canSetTimeout(b, 0, 20000), kCanOk);
    auto reader = std::async(std::launch::async, [&] {
        CMSG got;
        int32_t count = 1;
        int32_t r = canRead(b, &got, &count);
        return std::make_pair(r, count);
    });
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(SendOne(a, Frame(0x42, {1})), kCanOk);
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reader.get(), std::make_pair(kCanOk, 1));

    // canBreakcanRead ends a blocked read with "no frame".
    auto broken = std::async(std::launch::async, [&] {
        CMSG got;
        int32_t count = 1;
        return canRead(b, &got, &count);
    });
    EXPECT_EQ(broken.wait_for(30ms), std::future_status::timeout);
    start = Clock::now();
    EXPECT_EQ(canBreakcanRead(b), kCanOk);
    ASSERT_EQ(broken.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(broken.get(), kCanErrRxTimeout);
    EXPECT_LT(Clock::now() - start, 2s);

    // Closing the handle ends a blocked read too.
    auto closed = std::async(std::launch::async, [&] {
        CMSG got;
        int32_t count = 1;
        return canRead(b, &got, &count);
    });
    EXPECT_EQ(closed.wait_for(30ms), std::future_status::timeout);
    EXPECT_EQ(canClose(b), kCanOk);
    Forget(b);
    ASSERT_EQ(closed.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(closed.get(), kCanErrInvalidHandle);
}

// The receive setting (instruction 101, which the bus stack's protocol layer sends before each
// request) hands reads to their caller's time: a read waits past the receive time-out it had for
// a frame, until its caller breaks it; a receive time-out set afterwards holds again.
TEST_F(CanDrvTest, TheReceiveSettingLetsReadsWaitUntilTheirCallerBreaksThem) {
    int32_t a = Open(14), b = Open(14);
    ASSERT_EQ(canSetTimeout(b, 0, 50), kCanOk);
    const uint32_t receive[6] = {kInstructionReceiveSetting, 0, 0x01, 0xF4, 0x01, 0xF4};
    ASSERT_EQ(canInstruction(b, receive), kCanOk);
    int32_t t = 0;
    EXPECT_EQ(canGetTimeout(b, 0, &t), kCanOk);
    EXPECT_EQ(t, kWaitWithoutLimit);
    auto read = [&] {
        return std::async(std::launch::async, [&] {
            CMSG got;
            int32_t count = 1;
            return canRead(b, &got, &count);
        });
    };
    // A frame that comes well after the 50 ms is read.
    auto late = read();
    EXPECT_EQ(late.wait_for(200ms), std::future_status::timeout);
    ASSERT_EQ(SendOne(a, Frame(0x42, {1})), kCanOk);
    ASSERT_EQ(late.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(late.get(), kCanOk);
    // Without a frame the read ends when its caller breaks it.
    auto broken = read();
    EXPECT_EQ(broken.wait_for(200ms), std::future_status::timeout);
    EXPECT_EQ(canBreakcanRead(b), kCanOk);
    ASSERT_EQ(broken.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(broken.get(), kCanErrRxTimeout);
    // A receive time-out given again ends reads by itself.
    ASSERT_EQ(canSetTimeout(b, 0, 20), kCanOk);
    auto timed = read();
    ASSERT_EQ(timed.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(timed.get(), kCanErrRxTimeout);
}

TEST_F(CanDrvTest, AFullReceiveQueueReportsOverflowOnceThroughStatusAndEvent) {
    const std::string eventName = "SpMyErEv" + std::to_string(getpid());
    std::error_code ec;
    auto event = Zov::Platform::NamedEvent::Open(eventName, false, false, ec);
    ASSERT_TRUE(event);
    // A queue asked for with 4 frames holds the least the driver keeps.
    int32_t a = Open(7), b = Open(7, kDefaultBaudIndex, false, 4, eventName.c_str());
    uint8_t status[kStatusRecordSize];
    ASSERT_EQ(canStatus(b, status), kCanOk);
    EXPECT_EQ(LoadLE16(status + kStatusWordOffset), 0);

    constexpr uint32_t kSent = kMinReceiveQueue + 6;
    std::vector<CMSG> frames;
    for (uint32_t i = 0; i < kSent; ++i) frames.push_back(Frame(0x100, {uint8_t(i), uint8_t(i >> 8)}));
    int32_t n = int32_t(kSent);
    ASSERT_EQ(canSend(a, frames.data(), &n), kCanOk);
    EXPECT_TRUE(event->Wait(2s));
    ASSERT_EQ(canStatus(b, status), kCanOk);
    EXPECT_EQ(LoadLE16(status + kStatusWordOffset), kStatusRxOverflow);
    EXPECT_EQ(LoadLE32(status + 8), kMinReceiveQueue);  // waiting
    EXPECT_EQ(LoadLE32(status + 12), 6u);               // lost
    ASSERT_EQ(canStatus(b, status), kCanOk);
    EXPECT_EQ(LoadLE16(status + kStatusWordOffset), 0);  // reported once

    auto got = Drain(b);  // the first ones were kept
    ASSERT_EQ(got.size(), kMinReceiveQueue);
    for (uint32_t i = 0; i < kMinReceiveQueue; ++i) EXPECT_EQ(got[i].data[0] | got[i].data[1] << 8, int(i));

    EXPECT_EQ(SendOne(a, Frame(0x100, {1})), kCanOk);
    EXPECT_EQ(canClearBuffer(b), kCanOk);
    EXPECT_TRUE(Drain(b).empty());
}

TEST_F(CanDrvTest, BusLoadAndCountersFollowTheTraffic) {
    int32_t a = Open(8, 4), b = Open(8, 4);  // 125 kbit/s
    uint8_t load[kBusloadRecordSize];
    Zov::Platform::StoreLE32(load, 1);
    ASSERT_EQ(canGetBusloadExtended(b, load), kCanOk);
    EXPECT_EQ(LoadLE32(load), 1u);
    EXPECT_EQ(LoadLE32(load + kBusloadOffset), 0u);

    // 1000 all-zero frames of 53 bits: 53000 bits in the last second of a 125000 bit/s net.
    std::vector<CMSG> frames(1000, Frame(0));
    int32_t n = 1000;
    ASSERT_EQ(canSend(a, frames.data(), &n), kCanOk);
    ASSERT_EQ(canGetBusloadExtended(b, load), kCanOk);
    EXPECT_EQ(LoadLE32(load + 12), 125000u);
    EXPECT_EQ(LoadLE32(load + 16), 1000u);
    EXPECT_EQ(LoadLE32(load + 20), 53000u);
    EXPECT_EQ(LoadLE32(load + kBusloadOffset), 4240u);

    uint8_t counters[kCounterRecordSize];
    ASSERT_EQ(canGetCounterExtended(b, counters), kCanOk);
    EXPECT_EQ(LoadLE32(counters + 4), 1000u);
    EXPECT_EQ(LoadLE32(counters + kCounterOffset0), 1000u);
    EXPECT_EQ(LoadLE32(counters + kCounterOffset1), 1000u);
    ASSERT_EQ(canGetCounterExtended(a, counters), kCanOk);
    EXPECT_EQ(LoadLE32(counters + 0), 1000u);

    // The load is that of the last second: it falls back to zero.
    std::this_thread::sleep_for(1200ms);
    ASSERT_EQ(canGetBusloadExtended(b, load), kCanOk);
    EXPECT_EQ(LoadLE32(load + kBusloadOffset), 0u);
}

TEST_F(CanDrvTest, BitTimingMakesFramesTakeTheirTimeOnTheBus) {
    setenv("ZOV_CANDRV_BIT_TIMING", "1", 1);
    int32_t a = Open(9, 4), b = Open(9, 4);
    std::vector<CMSG> frames(100, Frame(0));  // 100 x 53 bits at 125 kbit/s = 42.4 ms
    int32_t n = 100;
    auto start = Clock::now();
    ASSERT_EQ(canSend(a, frames.data(), &n), kCanOk);
    auto took = Clock::now() - start;
    // The last frame starts once the 99 before it have left the bus.
    EXPECT_GE(took, 41ms);
    EXPECT_EQ(Collect(b, 100).size(), 100u);

    // Frames sent one call at a time follow each other without gaps when the sender is back
    // within a frame's length: 100 single sends take the bus time of 100 frames, not more.
    start = Clock::now();
    for (int i = 0; i < 100; ++i) {
        int32_t one = 1;
        ASSERT_EQ(canSend(a, frames.data(), &one), kCanOk);
    }
    took = Clock::now() - start;
    EXPECT_GE(took, 41ms);
    EXPECT_EQ(Collect(b, 100).size(), 100u);
}

TEST_F(CanDrvTest, WithBitTimingAFrameIsReceivedAndConfirmedAtItsEndOfFrame) {
    setenv("ZOV_CANDRV_BIT_TIMING", "1", 1);
    // 20 kbit/s: a frame of 8 data bytes takes at least 111 bits = 5.55 ms on the bus.
    int32_t a = Open(12, 7, true), b = Open(12, 7);
    const CMSG eight = Frame(0x123, {1, 2, 3, 4, 5, 6, 7, 8});
    const auto bitTime = std::chrono::nanoseconds(1000000000 / kBaudRates[7]);
    const auto frameTime = bitTime * FrameBitsOnBus(eight.id, false, eight.len, eight.data);

    struct Case {
        const char* what;
        int32_t (*send)(int32_t, CMSG*, int32_t*);
        int32_t reader;  // the receiver or the sender itself (its echo)
    };
    const Case cases[] = {{"receiver", canSend, b}, {"echo", canSend, a}, {"confirmed", canConfirmedTransmit, b}};
    for (const Case& c : cases) {
        CMSG f = eight;
        int32_t n = 1;
        const auto start = Clock::now();
        const uint32_t startStamp = uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                                 start.time_since_epoch()).count() / 100);
        ASSERT_EQ(c.send(a, &f, &n), kCanOk) << c.what;
        if (c.send == canConfirmedTransmit) {
            EXPECT_GE(Clock::now() - start, frameTime) << c.what;
        }
        auto got = Collect(c.reader, 1);
        const auto received = Clock::now() - start;
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_GE(received, frameTime) << c.what;
        // The time stamp is that of the end of frame as well (100 us units).
        EXPECT_GE(uint32_t(got[0].time - startStamp), uint32_t(frameTime / std::chrono::microseconds(100)) - 1)
            << c.what;
        Drain(a);
        Drain(b);
    }

}

// A handle's transmit separation, the longer of its transmit delay and instruction 182's value
// (in 500 us units), keeps each of its frames from the end of its frame before, whichever send
// function carries them. The time stamps (100 us units) tell when each frame was through.
TEST_F(CanDrvTest, AHandlesTransmitSeparationRunsFromTheEndOfItsFrameBefore) {
    using std::chrono::microseconds;
    const CMSG eight = Frame(0x123, {1, 2, 3, 4, 5, 6, 7, 8});
    // 20 kbit/s: a frame of 8 data bytes takes at least 111 bits = 5.55 ms on the bus.
    const auto frameTime = std::chrono::nanoseconds(1000000000 / kBaudRates[7]) *
                           FrameBitsOnBus(eight.id, false, eight.len, eight.data);
    const struct {
        const char* what;
        uint32_t net;
        bool bitTiming;
        int32_t delayMs;
        uint32_t stminValue;  // of instruction 182
        microseconds separation;
    } cases[] = {
        {"transmit delay", 13, true, 2, 0, microseconds(2000)},
        {"instruction 182", 14, true, 0, 5, microseconds(2500)},
        {"the longer of both", 15, true, 1, 7, microseconds(3500)},
        {"without bit timing", 16, false, 3, 0, microseconds(3000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.bitTiming) setenv("ZOV_CANDRV_BIT_TIMING", "1", 1);
        else unsetenv("ZOV_CANDRV_BIT_TIMING");
        const int32_t a = Open(c.net, 7), b = Open(c.net, 7);
        ASSERT_EQ(canSetTxDelay(a, c.delayMs), kCanOk);
        const uint32_t stmin[6] = {kInstructionStmin, 0, c.stminValue, c.stminValue, 0, 0};
        ASSERT_EQ(canInstruction(a, stmin), kCanOk);
        for (auto send : {canSend, canWrite, canConfirmedTransmit}) {
            CMSG f = eight;
            int32_t n = 1;
            ASSERT_EQ(send(a, &f, &n), kCanOk);
        }
        const auto got = Collect(b, 3);
        ASSERT_EQ(got.size(), 3u);
        // Each frame starts the separation after the end of the one before and is through a
        // frame's length later.
        const auto onBus = c.bitTiming ? std::chrono::duration_cast<microseconds>(frameTime) : microseconds(0);
        const int64_t least = (c.separation + onBus) / microseconds(100) - 1;
        for (size_t i = 1; i < got.size(); ++i) EXPECT_GE(int64_t(got[i].time - got[i - 1].time), least) << i;
    }
}

TEST_F(CanDrvTest, CoupledNetsCarryEachOthersFrames) {
    int32_t a = Open(21, 2), b = Open(27, 2), c = Open(28, 2);
    ASSERT_EQ(canSetVirtual(21, 27, 1), kCanOk);
    ASSERT_EQ(SendOne(a, Frame(0x1)), kCanOk);
    ASSERT_EQ(SendOne(b, Frame(0x2)), kCanOk);
    auto atB = Drain(b), atA = Drain(a);
    ASSERT_EQ(atB.size(), 1u);
    EXPECT_EQ(atB[0].id, 0x1u);
    ASSERT_EQ(atA.size(), 1u);
    EXPECT_EQ(atA[0].id, 0x2u);
    EXPECT_TRUE(Drain(c).empty());
    ASSERT_EQ(canSetVirtual(27, 21, 0), kCanOk);
    ASSERT_EQ(SendOne(a, Frame(0x3)), kCanOk);
    EXPECT_TRUE(Drain(b).empty());
}

TEST_F(CanDrvTest, CustomSharedMemoryIsCreatedOnceAndCanBeAttached) {
    const std::string name = "Global\\ZovTest" + std::to_string(getpid());
    ASSERT_EQ(createCustomSharedMemory(name.c_str(), 0, 0x4000, 4), kCanOk);
    EXPECT_EQ(createCustomSharedMemory(name.c_str(), 0, 0x4000, 4), kCanErrAlreadyExists);
    std::error_code ec;
    auto view = Zov::Platform::SharedMemory::Open(name, 0x4000, Zov::Platform::SharedMemory::Mode::Open, {}, ec);
    ASSERT_TRUE(view) << ec.message();
    EXPECT_EQ(static_cast<uint8_t*>(view->Data())[0x3FFF], 0);
    view.reset();
    EXPECT_TRUE(Zov::Platform::SharedMemory::Remove(name));
    EXPECT_EQ(createCustomSharedMemory(name.c_str(), 0, 0, 4), kCanErrInvalidParameter);
    EXPECT_EQ(createCustomSharedMemory(name.c_str(), 1, 16, 4), kCanErrInvalidParameter);
}

TEST_F(CanDrvTest, InstructionsEepromAndDeviceQueries) {
    int32_t h = Open(11);
    uint32_t receive[6] = {kInstructionReceiveSetting, 0, 0, 11, 0, 11};
    uint32_t stmin[6] = {kInstructionStmin, 0, 11, 11, 0, 0};
    uint32_t unknown[6] = {999};
    EXPECT_EQ(canInstruction(h, receive), kCanOk);
    EXPECT_EQ(canInstruction(h, stmin), kCanOk);
    EXPECT_EQ(canInstruction(h, unknown), kCanErrInvalidParameter);
    EXPECT_EQ(canInstruction2(h, unknown), kCanErrInvalidParameter);

    uint8_t data[4] = {1, 2, 3, 4}, back[4] = {};
    EXPECT_EQ(canWriteEeprom(h, 0, 4, data), kCanErrNoAccess);
    int32_t access = -1;
    EXPECT_EQ(canGetEepromAccess(h, 1, &access), kCanOk);
    EXPECT_EQ(access, 1);
    EXPECT_EQ(canWriteEeprom(h, kEepromSize - 4, 4, data), kCanOk);
    EXPECT_EQ(canReadEeprom(h, kEepromSize - 4, 4, back), kCanOk);
    EXPECT_EQ(0, memcmp(data, back, 4));
    EXPECT_EQ(canReadEeprom(h, kEepromSize - 3, 4, back), kCanErrInvalidParameter);
    EXPECT_EQ(canReadEeprom(h, 0xFFFFFFFF, 2, back), kCanErrInvalidParameter);
    EXPECT_EQ(canCloseEepromAccess(h), kCanOk);
    EXPECT_EQ(canReadEeprom(h, 0, 4, back), kCanErrNoAccess);

    int32_t devices = 0;
    EXPECT_EQ(canGetNumberOfConnectedDevices(&devices), kCanOk);
    EXPECT_EQ(devices, 1);
    uint8_t list[kDeviceEntrySize];
    EXPECT_EQ(canGetDeviceList(list), kCanOk);
    EXPECT_STREQ(reinterpret_cast<char*>(list + 4), "ZovVirtualCAN");
    uint32_t major = 0, minor = 0, build = 0, revision = 9;
    EXPECT_EQ(queryRunningVersion(&major, &minor, &build, &revision), kCanOk);
    EXPECT_EQ(revision, 0u);
}

TEST(CanDrvExports, OrdinalsAreTheNamedFunctions) {
    void* lib = dlopen("libZovCanDrv.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_EQ(dlsym(lib, "ZovOrdinal_1"), dlsym(lib, "canOpen"));
    EXPECT_EQ(dlsym(lib, "ZovOrdinal_3"), dlsym(lib, "canSetBaudrateForce"));
    EXPECT_EQ(dlsym(lib, "ZovOrdinal_8"), dlsym(lib, "canSend"));
    EXPECT_EQ(dlsym(lib, "ZovOrdinal_33"), dlsym(lib, "canGetBusloadExtended"));
    for (const char* name : {"canOpen", "canClose", "canSend", "canSetBaudrateForce", "canRead", "canSetFilterMode",
                             "canSetFilterJ2534", "canBreakcanRead", "canGetTimeout", "canSetTimeout",
                             "canEnableAllIds", "canConfirmedTransmit", "canWrite", "canSetFilterJ2534_2",
                             "canClearBuffer", "canDeleteFilterJ2534_2", "canStatus", "canInstruction",
                             "canDeleteFilterJ2534", "canSetTxDelay", "canSetOwner", "canGetBusloadExtended",
                             "canGetEepromAccess", "canReadEeprom", "canWriteEeprom", "canCloseEepromAccess",
                             "canGetCounterExtended", "canGetCanLevel", "canGetNumberOfConnectedDevices",
                             "canGetDeviceList", "canSetTxTimeout", "createCustomSharedMemory",
                             "canGetCanLevelHist", "canGetDiffTimeLastFrame", "canGetHWSerialNumber",
                             "queryRunningVersion", "setApplicationFlags", "getApplicationFlags", "canInstruction2",
                             "canReadNoWait", "canSetVirtual"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    EXPECT_EQ(dlsym(lib, "_ZN3Zov6CanDrv6NetBus3GetEj"), nullptr);  // internals stay inside
    dlclose(lib);
}
