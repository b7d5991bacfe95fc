#pragma once
// How the driver's threads wait on a net: asleep on a place's futex word (a word in the net's
// shared segment, woken by the thread of any process that advances it), and until a known time
// on the bus's clock, such as a frame's end of frame, which nobody wakes them for.

#include <atomic>
#include <cstdint>

namespace Zov::CanDrv {

// Sleeps while `word` holds `expected`, until `untilNs` (NowNs) at the latest. May return early
// (a wake-up, a signal): the caller looks again.
void FutexWaitUntil(std::atomic<uint32_t>& word, uint32_t expected, int64_t untilNs);
void FutexWakeAll(std::atomic<uint32_t>& word);

// Waits until `whenNs` (NowNs), on any number of processors never returning before it and,
// unless the thread is held up, within microseconds after it; or until `word` (when given)
// leaves `seen`: a break or a close ends the wait at once.
void WaitForBusTime(int64_t whenNs, std::atomic<uint32_t>* word = nullptr, uint32_t seen = 0);

// Sleeps until `whenNs`, ending up to the thread's timer slack late: for waits whose lateness
// costs no bus time.
void SleepUntil(int64_t whenNs);

}  // namespace Zov::CanDrv
