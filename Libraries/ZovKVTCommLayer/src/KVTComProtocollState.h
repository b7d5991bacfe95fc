#pragma once
// The receive side's kept bytes and lock, shared between a connection and a receive in progress so
// that a handler may destroy the connection while the receive still holds the lock.

#include <Zov/KVT/CommLayer/KVTComProtocoll.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct KVTComProtocoll::ReceiveState {
    std::recursive_mutex lock;
    // The unconsumed tail of the stream: the start of an incomplete message.
    std::vector<uint8_t> kept;
    // Length the kept bytes must reach before the incomplete message can be read again.
    size_t needed = 0;
    // A scan is running on this thread; a nested receive only appends its bytes.
    bool scanning = false;
};
