#pragma once
// This process's driver handles (0xF800 to 0xF9FF): each is a node place on a net.

#include "NetBus.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Zov::CanDrv {

struct Handle {
    int32_t number = 0;
    std::shared_ptr<NetBus> bus;
    uint32_t place = 0;
    uint32_t generation = 0;
    std::atomic<int64_t> receiveTimeoutMs{kDefaultReceiveTimeoutMs};
    std::atomic<int64_t> transmitTimeoutMs{1000};
    std::atomic<int64_t> txDelayMs{0};          // canSetTxDelay
    std::atomic<int64_t> stminSeparationNs{0};  // instruction 182
    std::atomic<int64_t> lastSendNs{0};         // the handle's last frame left the net (NowNs)
    std::atomic<uint32_t> eepromMode{0};
    std::atomic<bool> kline{false};  // a K-Line node (its place says so too, for the senders)
    std::mutex instructionMutex;
    uint32_t receiveSetting[4] = {};

    // The place is still this handle's (not closed, not reclaimed). Bus mutex held.
    bool Owns() const {
        const NodePlace& p = bus->Shared().places[place];
        return p.inUse && p.generation == generation;
    }
    NodePlace& Place() { return bus->Shared().places[place]; }
};

// Opens a node place on `net` and enters it in the table; the handle number or an error.
int32_t OpenHandle(uint32_t net, bool echo, uint32_t queueLength, const char* eventName, int32_t* handle);
// Opens a node place that is not in the table (the driver's own nodes); null on failure.
std::shared_ptr<Handle> OpenPlace(uint32_t net, bool echo, uint32_t queueLength, const char* eventName,
                                  int32_t* error);
void ClosePlace(Handle& h);
int32_t CloseHandle(int32_t number);
// The open handle, or null.
std::shared_ptr<Handle> FindHandle(int32_t number);

}  // namespace Zov::CanDrv
