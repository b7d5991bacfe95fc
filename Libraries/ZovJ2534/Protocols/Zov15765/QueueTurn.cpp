#include "QueueTurn.h"

#include "Iso15765Config.h"
#include "SharedRequestQueue.h"

#include "Zov/Platform/Event.h"
#include "Zov/Platform/SpinWait.h"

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

// How long the request next in line looks for its turn, once, before it sleeps on its entry's
// event, which the request ahead sets as it gives its turn back: no longer than that wake-up
// costs (see kWakeUpCost). The request ahead holds the turn for a bus exchange (some 400 us for
// a single frame at 500 kbit/s), and the thread that ends it wakes this one directly; only a turn
// that comes within the look saves the wake-up. Never longer than half the interval of the
// caller's signs of life.
constexpr std::chrono::microseconds kNextInLineWatch = Zov::Platform::kWakeUpCost;

}  // namespace

// The event is shared with the caller, so a set event is either the last sign of life, not yet
// taken, or the caller's cancel. The caller takes a sign as soon as it runs, and gives up only a
// whole time-out after it took one: a sign is the library's own until the event has been seen
// clear, and set after that it is the cancel. A look that comes a whole time-out after the one
// before (this wait was held up, most likely with its caller: a stopped process, a machine too
// loaded to run it) cannot tell the two apart: the caller gets one more time-out to take the
// sign, as the caller gives the library one after its own late wake-up.
uint32_t WaitForTurn(SharedRequestQueue& queue, uint32_t index, bool keepAlive, Zov::Platform::Event* retrigger,
                     uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const std::chrono::milliseconds timeout(timeoutMs);
    const auto signEvery = std::max<std::chrono::milliseconds>(timeout / 4, std::chrono::milliseconds(1));
    std::optional<Clock::time_point> lastSign;
    bool signUnread = false;  // the event holds the last sign, not yet seen taken
    constexpr auto kNoTime = Clock::time_point::max();
    auto takeSignBy = kNoTime;  // after a late look: the caller's time to take the sign
    auto lastLook = start;
    uint32_t ticket = queue.TakeTicket(index);
    bool watchedAwake = false;
    while (ticket != 1) {
        if (ticket == 0) return kInvalidConfigCall;  // the table's lock could not be taken
        if (ticket == 2 && !watchedAwake) {
            watchedAwake = true;
            const auto watch = std::min<std::chrono::microseconds>(kNextInLineWatch, signEvery / 2);
            if (queue.SpinWhileNextInLine(index, watch)) break;
        }
        const bool signalled =
            queue.WaitForTurnSignal(index, std::min<std::chrono::milliseconds>(signEvery, std::chrono::milliseconds(10)));
        const auto now = Clock::now();
        const bool set = retrigger && retrigger->IsSet();
        if (!set) {
            signUnread = false;
            takeSignBy = kNoTime;
        } else if (signUnread && takeSignBy == kNoTime && now - lastLook >= timeout) {
            takeSignBy = now + timeout;
        }
        if (!keepAlive) {
            const bool cancelled = set && (!signUnread || now >= takeSignBy);
            if (cancelled || now - start >= kQueueWaitLimit) {
                queue.GiveBack(index);
                return kTimeout;
            }
        }
        lastLook = now;
        if (retrigger && !signUnread && (!lastSign || now - *lastSign >= signEvery)) {
            retrigger->Set();
            lastSign = now;
            signUnread = true;
        }
        // The signal says the turn came; a round that ended without it also looks for peers that
        // ended with a ticket.
        ticket = signalled ? queue.PeekTicket(index) : 0;
        if (ticket != 1) ticket = queue.ReadTicket(index);
    }
    if (keepAlive && retrigger) retrigger->Set();
    return 0;
}

}  // namespace Zov::Iso15765
