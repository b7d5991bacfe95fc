#pragma once
// One virtual CAN net: the shared segment that all processes on the net map, and this
// process's view of it.
//
// The segment holds the net's state and one node place per open handle (in any process): its
// baud rate, echo wish, filters and bounded receive queue. Everything in it is guarded by the
// net's robust bus mutex; a reader sleeps on its place's futex word, which every delivery to
// the place (and every break or close) advances.
//
// With bit timing a frame enters the receive queues when it starts on the bus, but a reader
// takes it only once its end of frame is through, as a controller receives it: the frames at a
// queue's tail that are still on the bus are counted in `onBus` until `onBusUntilNs`.

#include "Zov/CanDrv/ZovCanDrv.h"
#include "Zov/Platform/RobustMutex.h"
#include "Zov/Platform/SharedMemory.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zov::CanDrv {

constexpr uint32_t kPlacesPerNet = 64;
constexpr uint32_t kLayoutVersion = 4;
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
    int32_t pid;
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
    int32_t bridgePid;    // the process that connects the net to its real bus, 0: none
    LoadBucket load[8][kLoadBuckets];
    uint8_t eeprom[kEepromSize];
    NodePlace places[kPlacesPerNet];
    // kPlacesPerNet receive rings of kMaxReceiveQueue CMSG records follow.
};

// Monotonic time shared by all processes of the machine.
int64_t NowNs();
uint32_t TimeStamp100us(int64_t ns);

class NetBus {
public:
    // This process's view of `net` (shared by all its handles on the net). Null on failure.
    static std::shared_ptr<NetBus> Get(uint32_t net);
    // The segment's name for `net` in the current domain (ZOV_CANDRV_DOMAIN).
    static std::string SegmentName(uint32_t net);
    static std::string Domain();

    uint32_t Net() const { return net_; }
    NetShared& Shared() { return *shared_; }
    CMSG* Ring(uint32_t place) { return rings_ + size_t(place) * kMaxReceiveQueue; }

    // Takes the bus mutex (a dead holder's lock is taken over). False when it cannot be had.
    bool Lock();
    void Unlock() { shared_->lock.Unlock(); }

    // Frees the places of processes that no longer exist. Bus mutex held.
    void ReclaimDeadPlaces();

    ~NetBus();

private:
    NetBus() = default;
    uint32_t net_ = 0;
    std::unique_ptr<Platform::SharedMemory> shm_;
    NetShared* shared_ = nullptr;
    CMSG* rings_ = nullptr;
};

// Futex on a word in shared memory (any process that maps it).
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected, std::chrono::nanoseconds timeout);
void FutexWakeAll(std::atomic<uint32_t>& word);

}  // namespace Zov::CanDrv
