#include "QueueTurn.h"

#include "Iso15765Config.h"
#include "SharedRequestQueue.h"

#include "Zov/Platform/Event.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace Zov::Iso15765 {
namespace {

// How long a request waits for its turn when the configuration does not ask it to wait as long
// as it takes: the request's own time-out (P2) starts only once it is sent, and a peer ahead
// holds the ECU for at most its exchange (a few P2*, or an ECU that keeps answering "response
// pending"), so this is what a caller waits before it hears that the ECU is busy.
constexpr std::chrono::seconds kQueueWaitLimit{30};

// How long the request next in line watches for its turn awake, once, before it sleeps until
// woken: on a fast bus with a quick ECU the exchange ahead ends within it, and the request goes
// on the bus right behind it instead of a thread's wake-up later (on a loaded machine 50-150 us,
// against about 400 us of a single-frame exchange at 500 kbit/s). Never longer than half the
// interval of the caller's signs of life.
constexpr std::chrono::microseconds kNextInLineWatch{1000};

}  // namespace

// The caller can only give up a whole time-out after it last took the library's sign of life, so
// the event found set sooner than that after the library set it is still the library's own.
uint32_t WaitForTurn(SharedRequestQueue& queue, uint32_t index, bool keepAlive, Zov::Platform::Event* retrigger,
                     uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const std::chrono::milliseconds timeout(timeoutMs);
    const auto signEvery = std::max<std::chrono::milliseconds>(timeout / 4, std::chrono::milliseconds(1));
    std::optional<Clock::time_point> lastSign;
    uint32_t ticket = queue.TakeTicket(index);
    bool watchedAwake = false;
    while (ticket != 1) {
        if (ticket == 0) return kInvalidConfigCall;  // the table's lock could not be taken
        if (ticket == 2 && !watchedAwake) {
            watchedAwake = true;
            const auto watch = std::min<std::chrono::microseconds>(kNextInLineWatch, signEvery / 2);
            if (queue.SpinWhileNextInLine(index, watch)) break;
        }
        queue.WaitForTurnSignal(index, std::min<std::chrono::milliseconds>(signEvery, std::chrono::milliseconds(10)));
        const auto now = Clock::now();
        if (!keepAlive) {
            const bool cancelled = retrigger && retrigger->IsSet() && (!lastSign || now - *lastSign >= timeout);
            if (cancelled || now - start >= kQueueWaitLimit) {
                queue.GiveBack(index);
                return kTimeout;
            }
        }
        if (retrigger && (!lastSign || now - *lastSign >= signEvery)) {
            retrigger->Set();
            lastSign = now;
        }
        ticket = queue.ReadTicket(index);
    }
    if (keepAlive && retrigger) retrigger->Set();
    return 0;
}

}  // namespace Zov::Iso15765
