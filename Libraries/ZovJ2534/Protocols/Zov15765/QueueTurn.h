#pragma once
// A request's wait for its turn in the shared request queue, before it goes on the bus.

#include <cstdint>

namespace Zov::Platform {
class Event;
}

namespace Zov::Iso15765 {

class SharedRequestQueue;

// Takes a ticket for the entry `index` and waits until it is first among its peers. The caller's
// time-out does not run meanwhile: the retrigger event is set every quarter of it. Its cancel
// (the event set when its time-out passed anyway) ends the wait, as does a limit of its own,
// unless `keepAlive` asks to wait as long as it takes. A sign of life that the caller has not
// taken yet (it was held up) is no cancel. Hands back 0 with the turn held (the caller gives it
// back after its request), kTimeout with the ticket already given back, or kInvalidConfigCall
// when the queue's table could not be locked.
uint32_t WaitForTurn(SharedRequestQueue& queue, uint32_t index, bool keepAlive, Zov::Platform::Event* retrigger,
                     uint32_t timeoutMs);

}  // namespace Zov::Iso15765
