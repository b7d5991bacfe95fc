#pragma once
// One virtual CAN net: the shared segment that all processes on the net map, and this
// process's view of it.
//
// The segment holds the net's state and one node place per open handle (in any process): its
// baud rate, echo wish, filters and bounded receive queue. Everything in it is guarded by the
// net's robust bus mutex; a reader sleeps on its place's futex word, which every delivery to
// the place (and every break or close) advances. The bus mutex is the last lock of a request's
// chain (the runtime writes it in ZovKVTDataCollection's Runtime/ZovKVTLockOrder.h): no other
// lock is taken under it, and no thread holds two nets' at once.
//
// With bit timing a frame enters the receive queues when it starts on the bus, but a reader
// takes it only once its end of frame is through, as a controller receives it: the frames at a
// queue's tail that are still on the bus are counted in `onBus` until `onBusUntilNs`.

#include "TransportPlace.h"

#include "Zov/CanDrv/ZovCanDrv.h"
#include "Zov/Platform/RobustMutex.h"
#include "Zov/Platform/SharedMemory.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace Zov::CanDrv {

constexpr uint32_t kPlacesPerNet = 64;
constexpr uint32_t kLayoutVersion = 7;
constexpr int kLoadBuckets = 10;  // of 100 ms: the bus load covers the last second

struct RangeFilter {
    uint32_t pass;  // 1 pass, 0 block
    uint32_t first, last;
};

struct MaskFilter {
    uint32_t pass;
    uint32_t maskId, patternId;
    uint64_t maskData, patternData;  // data byte 0 in the most significant byte
};

struct NodePlace {
    uint32_t inUse;
    int32_t pid;  // the owner's process id, as its own PID namespace numbers it
    uint32_t generation;  // advanced at every open and close of the place
    uint32_t baud;
    uint32_t kline;      // 1: a K-Line node: sends and receives K-Line pieces, no CAN frames
    uint32_t klineBaud;  // the K-Line bit rate in bit/s (nodes meet only at the same rate)
    uint32_t echo;
    uint32_t filterMode;
    uint32_t allIds;
    uint32_t rangeCount;
    RangeFilter ranges[kMaxFilters];
    uint32_t maskCount;
    MaskFilter masks[kMaxFilters];
    uint32_t capacity, head, count;
    uint16_t status;  // kStatusRxOverflow
    uint32_t breakRequested;
    std::atomic<uint32_t> wake;  // futex word
    std::atomic<uint32_t> waiters;
    uint64_t sent, received, lost;
    uint32_t lastReceiveTime;  // 100 us units; 0: none yet
    char eventName[64];
    uint32_t onBus;        // frames at the queue's tail not received yet: still on the bus
    int64_t onBusUntilNs;  // when the last of them is through (NowNs)
    uint64_t ownerToken;   // the owner's liveness token (Zov/Platform/Liveness.h)
};

struct LoadBucket {
    uint64_t epoch;  // 100-ms period since the clock's start
    uint64_t bits;
    uint32_t frames;
};

struct NetShared {
    uint32_t layoutVersion;
    uint32_t net;
    Platform::RobustMutex lock;
    uint32_t baud;       // last baud index set on the net: new places start with it
    uint32_t bitTiming;  // 1: frames take their time on the bus
    int64_t busFreeAtNs;
    uint64_t frameCounter;
    int64_t lastReclaimNs;
    uint64_t usedPlaces;  // bit i: place i in use
    int32_t bridgePid;     // the process that connects the net to its real bus, 0: none
    uint64_t bridgeToken;  // its liveness token
    LoadBucket load[8][kLoadBuckets];
    uint8_t eeprom[kEepromSize];
    NodePlace places[kPlacesPerNet];
    TransportPlace transports[kPlacesPerNet];  // of the places of the same index
    // kPlacesPerNet receive rings of kMaxReceiveQueue CMSG records follow.
};

// Monotonic time shared by all processes of the machine.
int64_t NowNs();
uint32_t TimeStamp100us(int64_t ns);

class NetBus {
public:
    // This process's view of `net` (shared by all its handles on the net). Null on failure, with
    // the reason in `error` (ENOSPC: no room in the shared-memory folder).
    static std::shared_ptr<NetBus> Get(uint32_t net, std::error_code& error);
    static std::shared_ptr<NetBus> Get(uint32_t net) {
        std::error_code error;
        return Get(net, error);
    }
    // The segment's name for `net` in the current domain (ZOV_CANDRV_DOMAIN).
    static std::string SegmentName(uint32_t net);
    static std::string Domain();

    uint32_t Net() const { return net_; }
    NetShared& Shared() { return *shared_; }
    CMSG* Ring(uint32_t place) { return rings_ + size_t(place) * kMaxReceiveQueue; }

    // Takes the room of `place`'s receive ring for `capacity` records before the place is used:
    // a ring's pages are taken only by the places that use them. ENOSPC when the shared-memory
    // folder has no room left.
    std::error_code ReserveRing(uint32_t place, uint32_t capacity);

    // Takes the bus mutex (a dead holder's lock is taken over). False when it cannot be had.
    bool Lock();
    void Unlock() { shared_->lock.Unlock(); }

    // Frees the places whose owners ended (known by their liveness tokens, Liveness.h). Bus mutex
    // held. Answers the names of the freed places' status events, which RemoveEndedOwnersEvents
    // removes once the bus mutex is released.
    std::vector<std::string> ReclaimEndedPlaces();
    static void RemoveEndedOwnersEvents(const std::vector<std::string>& eventNames);

    ~NetBus();

private:
    NetBus() = default;
    uint32_t net_ = 0;
    std::unique_ptr<Platform::SharedMemory> shm_;
    NetShared* shared_ = nullptr;
    CMSG* rings_ = nullptr;
};

// The segment's layout, which every process that maps a net reads alike. A change to it is a new
// kLayoutVersion (a process of another version refuses the segment instead of misreading it):
// change the version and these lines together. The bus mutex is the platform's pthread mutex, so
// the fields after it are placed from its end.
static_assert(kLayoutVersion == 7, "the layout below is version 7");
static_assert(std::atomic<uint32_t>::is_always_lock_free && sizeof(std::atomic<uint32_t>) == 4,
              "futex words are plain 32-bit words that other processes use too");

static_assert(std::is_standard_layout_v<RangeFilter> && std::is_trivially_copyable_v<RangeFilter>);
static_assert(sizeof(RangeFilter) == 12 && offsetof(RangeFilter, pass) == 0 && offsetof(RangeFilter, first) == 4 &&
              offsetof(RangeFilter, last) == 8);

static_assert(std::is_standard_layout_v<MaskFilter> && std::is_trivially_copyable_v<MaskFilter>);
static_assert(sizeof(MaskFilter) == 32 && offsetof(MaskFilter, pass) == 0 && offsetof(MaskFilter, maskId) == 4 &&
              offsetof(MaskFilter, patternId) == 8 && offsetof(MaskFilter, maskData) == 16 &&
              offsetof(MaskFilter, patternData) == 24);

// Places and the segment hold atomics: standard layout, but never copied.
static_assert(std::is_standard_layout_v<NodePlace>);
static_assert(sizeof(NodePlace) == 896);
static_assert(offsetof(NodePlace, inUse) == 0 && offsetof(NodePlace, pid) == 4 && offsetof(NodePlace, generation) == 8 &&
              offsetof(NodePlace, baud) == 12 && offsetof(NodePlace, kline) == 16 &&
              offsetof(NodePlace, klineBaud) == 20 && offsetof(NodePlace, echo) == 24 &&
              offsetof(NodePlace, filterMode) == 28 && offsetof(NodePlace, allIds) == 32 &&
              offsetof(NodePlace, rangeCount) == 36 && offsetof(NodePlace, ranges) == 40 &&
              offsetof(NodePlace, maskCount) == 232 && offsetof(NodePlace, masks) == 240 &&
              offsetof(NodePlace, capacity) == 752 && offsetof(NodePlace, head) == 756 &&
              offsetof(NodePlace, count) == 760 && offsetof(NodePlace, status) == 764 &&
              offsetof(NodePlace, breakRequested) == 768 && offsetof(NodePlace, wake) == 772 &&
              offsetof(NodePlace, waiters) == 776 && offsetof(NodePlace, sent) == 784 &&
              offsetof(NodePlace, received) == 792 && offsetof(NodePlace, lost) == 800 &&
              offsetof(NodePlace, lastReceiveTime) == 808 && offsetof(NodePlace, eventName) == 812 &&
              offsetof(NodePlace, onBus) == 876 && offsetof(NodePlace, onBusUntilNs) == 880 &&
              offsetof(NodePlace, ownerToken) == 888);

static_assert(std::is_standard_layout_v<LoadBucket> && std::is_trivially_copyable_v<LoadBucket>);
static_assert(sizeof(LoadBucket) == 24 && offsetof(LoadBucket, epoch) == 0 && offsetof(LoadBucket, bits) == 8 &&
              offsetof(LoadBucket, frames) == 16);

static_assert(std::is_standard_layout_v<Platform::RobustMutex> && std::is_standard_layout_v<NetShared>);
inline constexpr size_t kNetSharedAfterLock = 8 + sizeof(Platform::RobustMutex);
static_assert(kNetSharedAfterLock % 8 == 0);
static_assert(offsetof(NetShared, layoutVersion) == 0 && offsetof(NetShared, net) == 4 && offsetof(NetShared, lock) == 8);
static_assert(offsetof(NetShared, baud) == kNetSharedAfterLock &&
              offsetof(NetShared, bitTiming) == kNetSharedAfterLock + 4 &&
              offsetof(NetShared, busFreeAtNs) == kNetSharedAfterLock + 8 &&
              offsetof(NetShared, frameCounter) == kNetSharedAfterLock + 16 &&
              offsetof(NetShared, lastReclaimNs) == kNetSharedAfterLock + 24 &&
              offsetof(NetShared, usedPlaces) == kNetSharedAfterLock + 32 &&
              offsetof(NetShared, bridgePid) == kNetSharedAfterLock + 40 &&
              offsetof(NetShared, bridgeToken) == kNetSharedAfterLock + 48 &&
              offsetof(NetShared, load) == kNetSharedAfterLock + 56 &&
              offsetof(NetShared, eeprom) == kNetSharedAfterLock + 56 + sizeof(LoadBucket) * 8 * kLoadBuckets &&
              offsetof(NetShared, places) == offsetof(NetShared, eeprom) + kEepromSize);
static_assert(offsetof(NetShared, transports) == offsetof(NetShared, places) + sizeof(NodePlace) * kPlacesPerNet);
// The interface's receiver (TransportPlace.h) is part of the layout: a change of its size is a new version.
static_assert(sizeof(TransportPlace) == 40 + sizeof(Zov::J2534::IsoTp::Receiver) + 16 &&
              sizeof(Zov::J2534::IsoTp::Receiver) == 4168);
static_assert(sizeof(NetShared) == offsetof(NetShared, transports) + sizeof(TransportPlace) * kPlacesPerNet);
// The receive rings follow the struct.
static_assert(sizeof(NetShared) % alignof(CMSG) == 0);

}  // namespace Zov::CanDrv
