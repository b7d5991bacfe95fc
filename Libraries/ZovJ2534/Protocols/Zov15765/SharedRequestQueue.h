#pragma once
// The request queue that handles of every process share, so that only one request per ECU
// (net, request identifier and, with extended addressing, extended address) is on the bus at a
// time. A table of 512 entries of 32 bytes in named shared memory, guarded by a named mutex.
// Each entry has a named event of its own, set when the entry's turn comes, so that it wakes at
// once however many others wait and no other wakes for nothing. A shared event is set whenever a
// ticket is given back.
//
// Entry layout (little-endian): 0 u32 owner process id (0 free); 4 u32 key (request
// identifier, bit 31 with extended addressing; 0xFFFFFFFF until configured); 8 u8 extended
// address; 12 u32 net (0xFFFFFFFF until connected); 16 u32 ticket (0 not waiting); 20 u32 0;
// 24 u64 the owner's liveness token (Zov/Platform/Liveness.h). The 8 bytes at 24 are where the
// owner kept values only it could use (its event's handle, its access object's address); what
// other processes must read of an entry's owner is whether it lives.
//
// Entries whose owners ended are freed, the tickets they held given back and their entry events
// removed, whenever a process claims an entry or waits for its turn, so a dead peer never stalls
// the others. The owner is known by its token, not by its process id (Liveness.h says why).
//
// The named mutex is held only around a change of the table (and then the entry events' lock
// and a named event's own are taken under it), never across a request: a request's turn is its
// ticket. It comes after a handle's lock in the chain of a request, which the runtime writes in
// ZovKVTDataCollection's Runtime/ZovKVTLockOrder.h.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class IZovCanDrvApi;

namespace Zov::Platform {
class NamedEvent;
class NamedMutex;
class SharedMemory;
}  // namespace Zov::Platform

namespace Zov::Iso15765 {

inline constexpr uint32_t kQueueEntries = 512;
inline constexpr uint32_t kQueueEntrySize = 32;
inline constexpr uint32_t kQueueSize = kQueueEntries * kQueueEntrySize;
inline constexpr const char* kQueueTableName = "ZOV_J2534_ISO15765_GLOBAL_SHMEM";

class SharedRequestQueue {
public:
    // Opens the table (made by the CAN driver through `can` when missing), then the mutex and
    // the event; null when any cannot be had, with `refused` the driver's code when it refused
    // to make the table, or its code for no room in the shared-memory folder when that kept the
    // mutex or the event from being made (else 0). `suffix` separates independent sets of
    // virtual nets (empty: the machine's one).
    static std::unique_ptr<SharedRequestQueue> Open(IZovCanDrvApi* can, const std::string& suffix, uint32_t& refused);
    ~SharedRequestQueue();

    // A new entry of this process: its 1-based index, 0 when the table is full (or the process has
    // no liveness token).
    uint32_t Claim();
    void SetNet(uint32_t index, uint32_t net);
    void SetKey(uint32_t index, uint32_t requestId, uint8_t extendedAddress, bool extendedAddressing);
    // A new ticket for the entry (one it still holds given back first); 0 when the table's lock
    // cannot be had.
    uint32_t TakeTicket(uint32_t index);
    // The entry's ticket after freeing the entries of ended processes.
    uint32_t ReadTicket(uint32_t index);
    // The entry's ticket as it stands, without the table's lock: for a look right after the
    // entry's own signal, which only the turn coming sets.
    uint32_t PeekTicket(uint32_t index) const;
    // Give back the ticket and free the entry, when it is still this process's.
    void GiveBack(uint32_t index);
    void Free(uint32_t index);
    // While the entry is next in line (ticket 2), looks at its ticket without sleeping for up to
    // `time` (not at all on a single processor); true when its turn came meanwhile.
    bool SpinWhileNextInLine(uint32_t index, std::chrono::microseconds time);
    // Waits up to `time` for the entry's turn to come; true when it was signalled.
    bool WaitForTurnSignal(uint32_t index, std::chrono::milliseconds time);

private:
    SharedRequestQueue() = default;
    uint8_t* Entry(uint32_t index) const;
    bool Lock();
    void Unlock();
    bool OwnsLocked(uint32_t index) const;
    void GiveBackLocked(uint32_t index);
    // Frees the entries whose owners ended; their indices, whose entry events go once the
    // table's lock is released (RemoveEntryEvents).
    std::vector<uint32_t> FreeEndedLocked();
    void RemoveEntryEvents(const std::vector<uint32_t>& indices);
    std::string EntryEventName(uint32_t index) const;
    // The entry's event, opened once and kept; shared, so that a freed entry's is let go here
    // while a thread still waiting on it keeps it until its wait ends.
    std::shared_ptr<Zov::Platform::NamedEvent> EntryEvent(uint32_t index);

    std::string suffix_;
    std::mutex entryEventsMutex_;
    std::array<std::shared_ptr<Zov::Platform::NamedEvent>, kQueueEntries> entryEvents_;

    std::unique_ptr<Zov::Platform::SharedMemory> table_;
    std::unique_ptr<Zov::Platform::NamedMutex> mutex_;
    std::unique_ptr<Zov::Platform::NamedEvent> event_;
};

}  // namespace Zov::Iso15765
