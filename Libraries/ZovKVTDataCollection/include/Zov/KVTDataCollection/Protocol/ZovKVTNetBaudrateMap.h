#pragma once
// The runtime's process-wide map from CAN net number to the baud rate that overrides the
// comparams of every protocol opened on that net, its mutex and its reset value. The map is
// changed by the internal commands, read on every CAN opening, and emptied when the last
// control client ends its session (while the reset value is non-zero, as it is at load).
//
// The mutex behaves like the mutex it stands in for: it is owned by one thread, may be taken
// again by its owner (each take needs one release) and a release by another thread does
// nothing. It is held only around map accesses, never across a library call or another lock:
// a leaf of the runtime's lock chain (Runtime/ZovKVTLockOrder.h).

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Takes the comparam mutex, waiting as long as another thread holds it. 0.
uint32_t fn_WaitComparamMutex();
// Releases it. 0; 1 without doing anything when the calling thread does not hold it.
uint32_t fn_ReleaseComparamMutex();

// Holds the comparam mutex for a scope.
class CZovKVTComparamMutexGuard {
public:
    CZovKVTComparamMutexGuard() { fn_WaitComparamMutex(); }
    ~CZovKVTComparamMutexGuard() { fn_ReleaseComparamMutex(); }
    CZovKVTComparamMutexGuard(const CZovKVTComparamMutexGuard&) = delete;
    CZovKVTComparamMutexGuard& operator=(const CZovKVTComparamMutexGuard&) = delete;
};

// Under the mutex: the baud rate entered for the net, or 0 when there is none.
uint32_t fn_GetBaudrateOfNet(uint32_t net);

// The functions below expect the caller to hold the comparam mutex, so that a command can
// read and change the map in one step.
namespace ZovKVTNetBaudrateMap {
// Baud rate non-zero: enter it for the net (insert or replace); 0: remove the net's entry.
void fn_SetLocked(uint32_t net, uint32_t baudrate);
// The entries as (net, baud rate), in ascending net order.
std::vector<std::pair<uint32_t, uint32_t>> fn_EntriesLocked();
uint32_t fn_GetResetValueLocked();
void fn_SetResetValueLocked(uint32_t value);
}  // namespace ZovKVTNetBaudrateMap

// Called by the control channel when a client's session ends: under the mutex, empties the
// map when the reset value is non-zero and no control client is left.
void fn_ResetNetBaudrateMapAtSessionEnd(size_t controlClientsLeft);
