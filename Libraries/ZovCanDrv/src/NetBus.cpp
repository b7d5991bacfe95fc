/*
 * Maps the shared segment of a virtual CAN net into this process and shares one view of it among
 * the callers on that net. Get looks the view up by net number or opens the segment, whose state
 * the initializer sets up with the default baud rate. Places and rings are then used under Lock.
 * Opening a place calls ReclaimEndedPlaces and then ReserveRing with the bus mutex held, and
 * removes the returned event names once it is released.
 */
#include "NetBus.h"

#include "Zov/Platform/Liveness.h"
#include "Zov/Platform/NamedSync.h"
#include "Zov/Platform/ProcessExit.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <new>
#include <unistd.h>

namespace Zov::CanDrv {
namespace {

constexpr auto kBusLockTimeout = std::chrono::seconds(2);

// Left as they are when the process exits, like the handles (Handles.cpp).
struct Nets {
    std::mutex mutex;
    // Weak, so the table keeps no net mapped: once the last holder lets go the entry expires, and
    // the next Get opens the segment again.
    std::map<uint32_t, std::weak_ptr<NetBus>> buses;
};
Zov::Platform::ProcessObject<Nets> gNets;

bool BitTimingWanted() {
    const char* v = std::getenv("ZOV_CANDRV_BIT_TIMING");
    return v && std::strcmp(v, "1") == 0;
}

}  // namespace

int64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Whole units, cut to 32 bits: 1,250,000 ns gives 12, and the count wraps after about 4.97 days.
uint32_t TimeStamp100us(int64_t ns) { return uint32_t(uint64_t(ns) / 100000u); }

std::string NetBus::Domain() {
    const char* v = std::getenv("ZOV_CANDRV_DOMAIN");
    std::string d = v ? v : "";
    bool ok = !d.empty() && d.size() <= 64;
    for (char c : d)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) ok = false;
    // An unusable name is dropped whole, not repaired: with "a/b" set, user 1000 gets "u1000", as
    // with nothing set.
    return ok ? d : std::string("u").append(std::to_string(getuid()));
}

std::string NetBus::SegmentName(uint32_t net) { return "candrv." + Domain() + ".net" + std::to_string(net); }

std::shared_ptr<NetBus> NetBus::Get(uint32_t net, std::error_code& ec) {
    std::lock_guard lock(gNets->mutex);
    auto& slot = gNets->buses[net];
    if (auto existing = slot.lock()) return existing;

    const size_t size = sizeof(NetShared) + size_t(kPlacesPerNet) * kMaxReceiveQueue * sizeof(CMSG);
    ec.clear();
    auto shm = Platform::SharedMemory::Open(
        "can", SegmentName(net), size, Platform::SharedMemory::Mode::OpenOrCreate,
        [net](void* p, size_t) {
            auto* s = new (p) NetShared{};
            s->layoutVersion = kLayoutVersion;
            s->net = net;
            s->baud = kDefaultBaudIndex;
            s->bitTiming = BitTimingWanted() ? 1 : 0;
            return s->lock.Init();
        },
        ec, std::chrono::seconds(5), Platform::SharedMemory::Lifetime::UntilLastClose, sizeof(NetShared));
    if (!shm) return nullptr;
    auto* shared = static_cast<NetShared*>(shm->Data());
    if (shared->layoutVersion != kLayoutVersion || shared->net != net) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return nullptr;
    }
    std::shared_ptr<NetBus> bus(new NetBus);
    bus->net_ = net;
    bus->shared_ = shared;
    bus->rings_ = reinterpret_cast<CMSG*>(static_cast<char*>(shm->Data()) + sizeof(NetShared));
    bus->shm_ = std::move(shm);
    slot = bus;
    return bus;
}

NetBus::~NetBus() = default;

std::error_code NetBus::ReserveRing(uint32_t place, uint32_t capacity) {
    const size_t ringBytes = size_t(kMaxReceiveQueue) * sizeof(CMSG);
    // The offset counts full rings, as Ring does, while the length covers only the wanted records:
    // place 2 with capacity 100 reserves 100 records from record 2 * kMaxReceiveQueue on.
    return shm_->Reserve(sizeof(NetShared) + size_t(place) * ringBytes,
                         std::min<size_t>(capacity, kMaxReceiveQueue) * sizeof(CMSG));
}

bool NetBus::Lock() { return Platform::Holds(shared_->lock.Lock(kBusLockTimeout)); }

std::vector<std::string> NetBus::ReclaimEndedPlaces() {
    const uint64_t own = Platform::OwnLivenessToken();
    std::vector<std::string> events;
    // One look per owner: its places follow each other as a rule.
    uint64_t lookedAt = 0;
    bool ended = false;
    for (uint32_t i = 0; i < kPlacesPerNet; ++i) {
        NodePlace& p = shared_->places[i];
        if (!p.inUse || p.ownerToken == own) continue;
        // OpenPlace refuses a token of 0, so the first foreign place differs from the initial
        // value and is looked up.
        if (p.ownerToken != lookedAt) {
            lookedAt = p.ownerToken;
            ended = Platform::LivenessTokenEnded(p.ownerToken);
        }
        if (!ended) continue;
        p.inUse = 0;
        // A handle that still remembers the old generation fails Owns from here on, even after the
        // place is given out again.
        ++p.generation;
        shared_->usedPlaces &= ~(uint64_t(1) << i);
        if (p.eventName[0]) events.emplace_back(p.eventName, strnlen(p.eventName, sizeof p.eventName));
    }
    shared_->lastReclaimNs = NowNs();
    return events;
}

void NetBus::RemoveEndedOwnersEvents(const std::vector<std::string>& eventNames) {
    // Unless a live process has one open: a sender that is setting it this moment closes it
    // again, and its last close removes it.
    for (const std::string& name : eventNames) Platform::NamedEvent::RemoveUnheld(name);
}

}  // namespace Zov::CanDrv
