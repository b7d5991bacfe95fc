#include "SharedRequestQueue.h"

#include "Zov/J2534/DriverSharedMemory.h"
#include "Zov/Platform/ByteCodec.h"
#include "Zov/Platform/Liveness.h"
#include "Zov/Platform/NamedSync.h"
#include "Zov/Platform/SharedMemory.h"
#include "Zov/Platform/SpinWait.h"

#include <algorithm>
#include <atomic>
#include <unistd.h>

namespace Zov::Iso15765 {
namespace {

using Zov::Platform::LoadLE32;
using Zov::Platform::LoadLE64;
using Zov::Platform::StoreLE32;
using Zov::Platform::StoreLE64;

constexpr size_t kPid = 0, kKey = 4, kAddress = 8, kNet = 12, kTicket = 16, kPriority = 20, kOwnerToken = 24;
constexpr uint32_t kUnset = 0xFFFFFFFFu;
constexpr auto kLockTime = std::chrono::seconds(5);

void ClearOwner(uint8_t* entry) {
    StoreLE32(entry + kPid, 0);
    StoreLE64(entry + kOwnerToken, 0);
}

// The ticket field is also read without the table's lock, by the entry next in line watching for
// its turn: the little-endian word is stored and loaded whole, at its aligned offset.
std::atomic_ref<uint32_t> TicketWord(uint8_t* entry) {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(entry + kTicket));
}
uint32_t LoadTicket(uint8_t* entry) {
    const uint32_t word = TicketWord(entry).load(std::memory_order_acquire);
    return LoadLE32(reinterpret_cast<const uint8_t*>(&word));
}
void StoreTicket(uint8_t* entry, uint32_t ticket) {
    uint32_t word;
    StoreLE32(reinterpret_cast<uint8_t*>(&word), ticket);
    TicketWord(entry).store(word, std::memory_order_release);
}

}  // namespace

std::unique_ptr<SharedRequestQueue> SharedRequestQueue::Open(IZovCanDrvApi* can, const std::string& suffix,
                                                             uint32_t& refused) {
    std::unique_ptr<SharedRequestQueue> q(new SharedRequestQueue);
    q->table_ = Zov::J2534::OpenDriverSharedMemory(can, kQueueTableName + suffix, kQueueSize, refused);
    if (!q->table_) return nullptr;
    std::error_code error;
    const std::string eventName = "ZOV_J2534_ISO15765_GLOBAL_EVENT" + suffix;
    q->mutex_ = Zov::Platform::NamedMutex::Open("ZOV_J2534_ISO15765_GLOBAL_MUTEX" + suffix, error);
    if (q->mutex_) q->event_ = Zov::Platform::NamedEvent::Open(eventName, false, false, error);
    if (!q->mutex_ || !q->event_) {
        refused = Zov::J2534::NamedObjectRefusal(error);
        return nullptr;
    }
    q->suffix_ = suffix;
    return q;
}

SharedRequestQueue::~SharedRequestQueue() = default;

uint8_t* SharedRequestQueue::Entry(uint32_t index) const {
    return static_cast<uint8_t*>(table_->Data()) + size_t(index - 1) * kQueueEntrySize;
}

bool SharedRequestQueue::Lock() { return Zov::Platform::Holds(mutex_->Lock(kLockTime)); }
void SharedRequestQueue::Unlock() { mutex_->Unlock(); }

bool SharedRequestQueue::OwnsLocked(uint32_t index) const {
    const uint8_t* e = Entry(index);
    return LoadLE32(e + kPid) != 0 && LoadLE64(e + kOwnerToken) == Zov::Platform::OwnLivenessToken();
}

std::vector<uint32_t> SharedRequestQueue::FreeEndedLocked() {
    const uint64_t own = Zov::Platform::OwnLivenessToken();
    std::vector<uint32_t> freed;
    // One look per owner: its entries follow each other as a rule.
    uint64_t lookedAt = 0;
    bool ended = false;
    for (uint32_t i = 1; i <= kQueueEntries; ++i) {
        uint8_t* e = Entry(i);
        const uint64_t owner = LoadLE64(e + kOwnerToken);
        if (LoadLE32(e + kPid) == 0 || owner == own) continue;
        if (owner != lookedAt) {
            lookedAt = owner;
            ended = Zov::Platform::LivenessTokenEnded(owner);
        }
        if (!ended) continue;
        GiveBackLocked(i);  // peers behind the dead ticket move up
        ClearOwner(e);
        freed.push_back(i);
    }
    return freed;
}

void SharedRequestQueue::RemoveEntryEvents(const std::vector<uint32_t>& indices) {
    // This process lets go of those it signalled (its last close of one removes it), then removes
    // the rest unless a live process has one open: another peer that signalled it, or a new owner.
    std::vector<std::shared_ptr<Zov::Platform::NamedEvent>> letGo;
    {
        std::lock_guard lock(entryEventsMutex_);
        for (uint32_t index : indices) letGo.push_back(std::move(entryEvents_[index - 1]));
    }
    letGo.clear();
    for (uint32_t index : indices) Zov::Platform::NamedEvent::RemoveUnheld(EntryEventName(index));
}

uint32_t SharedRequestQueue::Claim() {
    const uint64_t own = Zov::Platform::OwnLivenessToken();
    if (!own || !Lock()) return 0;
    const std::vector<uint32_t> freed = FreeEndedLocked();
    uint32_t found = 0;
    for (uint32_t i = 1; i <= kQueueEntries && !found; ++i) {
        uint8_t* e = Entry(i);
        if (LoadLE32(e + kPid) != 0) continue;
        StoreLE32(e + kPid, uint32_t(::getpid()));
        StoreLE32(e + kKey, kUnset);
        e[kAddress] = 0;
        StoreLE32(e + kNet, kUnset);
        StoreTicket(e, 0);
        StoreLE32(e + kPriority, 0);
        StoreLE64(e + kOwnerToken, own);
        found = i;
    }
    Unlock();
    RemoveEntryEvents(freed);
    return found;
}

void SharedRequestQueue::SetNet(uint32_t index, uint32_t net) {
    if (!index || !Lock()) return;
    StoreLE32(Entry(index) + kNet, net);
    Unlock();
}

void SharedRequestQueue::SetKey(uint32_t index, uint32_t requestId, uint8_t extendedAddress, bool extendedAddressing) {
    if (!index || !Lock()) return;
    uint8_t* e = Entry(index);
    StoreLE32(e + kKey, extendedAddressing ? requestId | 0x80000000u : requestId);
    e[kAddress] = extendedAddressing ? extendedAddress : 0;
    StoreTicket(e, 0);
    Unlock();
}

namespace {
bool Peers(const uint8_t* a, const uint8_t* b) {
    const uint32_t key = LoadLE32(a + kKey);
    return LoadLE32(b + kPid) != 0 && LoadLE32(b + kTicket) != 0 && LoadLE32(b + kKey) == key &&
           LoadLE32(b + kNet) == LoadLE32(a + kNet) && (!(key & 0x80000000u) || a[kAddress] == b[kAddress]);
}
}  // namespace

uint32_t SharedRequestQueue::TakeTicket(uint32_t index) {
    if (!index) return 0;
    // A signal left from the last request (its turn came while it watched awake) would only wake
    // this one's first wait for nothing.
    if (const auto own = EntryEvent(index)) own->Reset();
    if (!Lock()) return 0;
    // A ticket still held: the last request's give-back was passed over (the lock not had in
    // time). Given back first, so the entries behind it do not wait for a turn nobody holds.
    GiveBackLocked(index);
    uint8_t* own = Entry(index);
    uint32_t highest = 0;
    for (uint32_t i = 1; i <= kQueueEntries; ++i)
        if (i != index && Peers(own, Entry(i))) highest = std::max(highest, LoadLE32(Entry(i) + kTicket));
    StoreTicket(own, highest + 1);
    Unlock();
    return highest + 1;
}

uint32_t SharedRequestQueue::ReadTicket(uint32_t index) {
    if (!index || !Lock()) return 0;
    const std::vector<uint32_t> freed = FreeEndedLocked();
    const uint32_t ticket = LoadLE32(Entry(index) + kTicket);
    Unlock();
    RemoveEntryEvents(freed);
    return ticket;
}

uint32_t SharedRequestQueue::PeekTicket(uint32_t index) const { return index ? LoadTicket(Entry(index)) : 0; }

void SharedRequestQueue::GiveBackLocked(uint32_t index) {
    uint8_t* own = Entry(index);
    const uint32_t ticket = LoadLE32(own + kTicket);
    if (ticket == 0) return;
    for (uint32_t i = 1; i <= kQueueEntries; ++i) {
        uint8_t* e = Entry(i);
        if (i == index || !Peers(own, e) || LoadLE32(e + kTicket) < ticket) continue;
        const uint32_t moved = LoadLE32(e + kTicket) - 1;
        StoreTicket(e, moved);
        // Woken now rather than at its next look: the entry whose turn has come. The one next in
        // line sleeps on: its turn is a whole exchange away, and waking it would only take a core
        // from the threads that run the exchange.
        if (moved == 1)
            if (const auto next = EntryEvent(i)) next->Set();
    }
    StoreTicket(own, 0);
    event_->Set();
}

std::shared_ptr<Zov::Platform::NamedEvent> SharedRequestQueue::EntryEvent(uint32_t index) {
    std::lock_guard lock(entryEventsMutex_);
    auto& event = entryEvents_[index - 1];
    if (!event) {
        std::error_code error;
        event = Zov::Platform::NamedEvent::Open(EntryEventName(index), false, false, error);
    }
    return event;
}

std::string SharedRequestQueue::EntryEventName(uint32_t index) const {
    return "ZOV_J2534_ISO15765_ENTRY_EVENT" + suffix_ + "_" + std::to_string(index);
}

void SharedRequestQueue::GiveBack(uint32_t index) {
    if (!index || !Lock()) return;
    if (OwnsLocked(index)) GiveBackLocked(index);
    Unlock();
}

void SharedRequestQueue::Free(uint32_t index) {
    if (!index || !Lock()) return;
    if (OwnsLocked(index)) {
        GiveBackLocked(index);
        ClearOwner(Entry(index));
    }
    Unlock();
}

bool SharedRequestQueue::SpinWhileNextInLine(uint32_t index, std::chrono::microseconds time) {
    if (!index) return false;
    uint8_t* own = Entry(index);
    Zov::Platform::SpinWhile([&] { return LoadTicket(own) == 2; }, time);
    return LoadTicket(own) == 1;
}

bool SharedRequestQueue::WaitForTurnSignal(uint32_t index, std::chrono::milliseconds time) {
    const std::shared_ptr<Zov::Platform::NamedEvent> own = index ? EntryEvent(index) : nullptr;
    return own ? own->Wait(time) : event_->Wait(time);
}

}  // namespace Zov::Iso15765
