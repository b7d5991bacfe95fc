/*
 * Waits for a named mutex in slices of kMutexRound, setting the caller's retrigger event between
 * them so that the caller keeps waiting.
 */
#include "MutexRounds.h"

#include "Zov/Platform/Event.h"
#include "Zov/Platform/NamedSync.h"

namespace Zov::J1939 {

bool LockInRounds(Zov::Platform::NamedMutex& mutex, ZovRetriggerEvent* retrigger, RoundSign sign,
                  uint32_t rounds) {
    for (uint32_t round = 0; round < rounds; ++round) {
        const Zov::Platform::LockResult r = mutex.Lock(kMutexRound);
        // A failed wait ends the loop at once, without setting the event.
        if (r == Zov::Platform::LockResult::Failed) return false;
        const bool held = Zov::Platform::Holds(r);
        if (retrigger && (!held || sign == RoundSign::kAfterEveryRound)) retrigger->Set();
        if (held) return true;
    }
    return false;
}

}  // namespace Zov::J1939
