#include "Handles.h"

#include "BusWaits.h"
#include "InterfaceTransport.h"
#include "RealBusBridge.h"
#include "SharedMemoryFailure.h"

#include "Zov/Platform/Liveness.h"
#include "Zov/Platform/ProcessExit.h"

#include <cstring>
#include <unistd.h>
#include <vector>

namespace Zov::CanDrv {
namespace {

// The libraries that call the driver were loaded before it: when the process exits, they lose
// their static objects after the driver, and their threads may still read and send meanwhile. The
// table is therefore left as it is then (Zov/Platform/ProcessExit.h).
struct HandleTable {
    std::mutex mutex;
    std::shared_ptr<Handle> handles[kHandleCount];
};
Zov::Platform::ProcessObject<HandleTable> gTable;

// When the library is unloaded, and when the process's static objects go, the handles still open
// close: their places are freed and their nets let go of (the last process on a net removes it).
// A thread still inside a handle keeps it, and its net, until it is done; later calls find no
// handle.
struct HandlesLeftOpen {
    ~HandlesLeftOpen() {
        std::vector<std::shared_ptr<Handle>> open;
        {
            std::lock_guard lock(gTable->mutex);
            for (auto& h : gTable->handles)
                if (h) open.push_back(std::move(h));
        }
        for (const auto& h : open) ClosePlace(*h);
    }
};
HandlesLeftOpen gHandlesLeftOpen;

void FreePlace(NetBus& bus, uint32_t place) {
    NodePlace& p = bus.Shared().places[place];
    p.inUse = 0;
    ++p.generation;
    bus.Shared().usedPlaces &= ~(uint64_t(1) << place);
    p.wake.fetch_add(1, std::memory_order_release);
}

}  // namespace

std::shared_ptr<Handle> OpenPlace(uint32_t net, bool echo, uint32_t queueLength, const char* eventName,
                                  int32_t* error) {
    std::error_code openError;
    auto bus = NetBus::Get(net, openError);
    *error = SharedMemoryFailure(openError, kCanErrGeneral);
    // A place of this process is known to the others by its token, which lasts while it lives.
    const uint64_t token = Platform::OwnLivenessToken();
    if (!bus || !token) return nullptr;
    auto h = std::make_shared<Handle>();
    h->bus = bus;
    if (!bus->Lock()) return nullptr;
    NetShared& s = bus->Shared();
    const std::vector<std::string> endedOwnersEvents = bus->ReclaimEndedPlaces();
    uint32_t place = kPlacesPerNet;
    for (uint32_t i = 0; i < kPlacesPerNet; ++i)
        if (!s.places[i].inUse) {
            place = i;
            break;
        }
    if (place == kPlacesPerNet) {
        bus->Unlock();
        NetBus::RemoveEndedOwnersEvents(endedOwnersEvents);
        *error = kCanErrNoResources;
        return nullptr;
    }
    // The ring's room first: a place is never used with pages that a full folder would refuse.
    if (const std::error_code reserved = bus->ReserveRing(place, queueLength)) {
        bus->Unlock();
        NetBus::RemoveEndedOwnersEvents(endedOwnersEvents);
        *error = SharedMemoryFailure(reserved, kCanErrNoResources);
        return nullptr;
    }
    NodePlace& p = s.places[place];
    p.inUse = 1;
    p.pid = getpid();
    p.ownerToken = token;
    ++p.generation;
    p.baud = s.baud;
    p.kline = 0;
    p.klineBaud = kDefaultKLineBaud;
    p.echo = echo ? 1 : 0;
    p.filterMode = kFilterModeAll;
    p.allIds = 0;
    p.rangeCount = 0;
    p.maskCount = 0;
    p.capacity = queueLength;
    p.head = p.count = 0;
    p.onBus = 0;
    p.onBusUntilNs = 0;
    p.status = 0;
    p.breakRequested = 0;
    p.sent = p.received = p.lost = 0;
    p.lastReceiveTime = 0;
    ResetTransport(s.transports[place]);  // an interface switched on by the place's last owner is off
    std::memset(p.eventName, 0, sizeof p.eventName);
    if (eventName) std::strncpy(p.eventName, eventName, sizeof p.eventName - 1);
    s.usedPlaces |= uint64_t(1) << place;
    h->place = place;
    h->generation = p.generation;
    bus->Unlock();
    NetBus::RemoveEndedOwnersEvents(endedOwnersEvents);
    *error = kCanOk;
    return h;
}

void ClosePlace(Handle& h) {
    if (h.bus->Lock()) {
        if (h.Owns()) FreePlace(*h.bus, h.place);
        h.bus->Unlock();
    }
    FutexWakeAll(h.Place().wake);  // a read blocked on the place ends now
}

int32_t OpenHandle(uint32_t net, bool echo, uint32_t queueLength, const char* eventName, int32_t* handle) {
    int32_t error;
    auto h = OpenPlace(net, echo, queueLength, eventName, &error);
    if (!h) return error;
    {
        std::lock_guard lock(gTable->mutex);
        for (int32_t i = 0; i < kHandleCount && !h->number; ++i) {
            if (gTable->handles[i]) continue;
            h->number = kFirstHandle + i;
            gTable->handles[i] = h;
        }
    }
    if (!h->number) {
        ClosePlace(*h);
        return kCanErrNoResources;
    }
    *handle = h->number;
    RealBusBridge::EnsureFor(h->bus);
    return kCanOk;
}

int32_t CloseHandle(int32_t number) {
    std::shared_ptr<Handle> h;
    {
        std::lock_guard lock(gTable->mutex);
        if (number < kFirstHandle || number >= kFirstHandle + kHandleCount) return kCanErrInvalidHandle;
        h = std::move(gTable->handles[number - kFirstHandle]);
    }
    if (!h) return kCanErrInvalidHandle;
    ClosePlace(*h);
    bool netStillUsed = false;
    {
        std::lock_guard lock(gTable->mutex);
        for (auto& other : gTable->handles)
            if (other && other->bus->Net() == h->bus->Net()) netStillUsed = true;
    }
    if (!netStillUsed) RealBusBridge::StopFor(h->bus->Net());
    return kCanOk;
}

std::shared_ptr<Handle> FindHandle(int32_t number) {
    if (number < kFirstHandle || number >= kFirstHandle + kHandleCount) return nullptr;
    std::lock_guard lock(gTable->mutex);
    return gTable->handles[number - kFirstHandle];
}

}  // namespace Zov::CanDrv
