#pragma once
// The receive side's kept bytes and lock, shared between a connection and a receive in progress so
// that a handler may destroy the connection while the receive still holds the lock.

#include <Zov/KVT/CommLayer/KVTComProtocoll.h>
#include <Zov/KVT/CommLayer/PendingBytes.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct KVTComProtocoll::ReceiveState {
    explicit ReceiveState(size_t pendingLimit) : share(pendingLimit) {}

    // Room for at least `size` kept bytes. False, with nothing changed, when the room beyond the
    // connection's own allowance would take the process's unfinished messages past their bound.
    // Throws std::bad_alloc when the memory cannot be had.
    bool Reserve(size_t size);
    // Drops the kept bytes and gives their room back.
    void Clear();
    // Gives back the room a long message needed once little of it is kept.
    void Trim();

    std::recursive_mutex lock;
    // The unconsumed tail of the stream: the start of an incomplete message. Its room changes only
    // through Reserve, Clear and Trim, so that the share below always counts it.
    std::vector<uint8_t> kept;
    // The kept bytes' room in the process's count of unfinished messages; given back when the
    // room goes, and at the latest with this state (after the connection, should a receive still
    // hold it).
    Zov::KVT::CommLayer::PendingBytesShare share;
    // Length the kept bytes must reach before the incomplete message can be read again.
    size_t needed = 0;
    // A scan is running on this thread; a nested receive only appends its bytes.
    bool scanning = false;
    // A receive nested in the scan could not keep its bytes: the scan gives the stream up.
    bool refused = false;
};
