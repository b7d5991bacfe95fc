#pragma once
// The waits for the named mutexes that serialise claims with sharing and multi-packet sends
// across processes: 100 ms at a time, telling the caller after the rounds that the library is
// still working, so that its time-out does not end the wait. A round count bounds the wait: a
// process stopped while it holds the mutex would otherwise hold every other one for good.

#include "Zov/J2534/ProtocolLibrary.h"

#include <chrono>
#include <cstdint>

namespace Zov::Platform {
class NamedMutex;
}

namespace Zov::J1939 {

inline constexpr std::chrono::milliseconds kMutexRound{100};
// A minute: a claim with sharing tries at most 121 addresses of 250 ms, a transfer of 255
// packets ends well before.
inline constexpr uint32_t kMutexRounds = 600;

enum class RoundSign {
    kAfterTimedOutRounds,  // the retrigger event is set after each round that ends without the mutex
    kAfterEveryRound,      // and after the round that takes it too
};

// True once the mutex is held (a holder that died hands it on), false when it could not be
// waited for or stayed held elsewhere for `rounds` rounds.
bool LockInRounds(Zov::Platform::NamedMutex& mutex, ZovRetriggerEvent* retrigger, RoundSign sign,
                  uint32_t rounds = kMutexRounds);

}  // namespace Zov::J1939
