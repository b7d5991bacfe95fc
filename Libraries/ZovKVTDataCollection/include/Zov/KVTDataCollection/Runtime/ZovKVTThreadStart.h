#pragma once
// The one place where the runtime starts its threads (channel threads, response-cache purge
// threads, service threads, data-port workers). A start fails as std::thread's does, with
// std::system_error, when the system has no thread to give (a per-user process limit, a crowded
// machine); every caller turns that into a refusal of what needed the thread, never into an end
// of the process. Tests make the starts fail here, as such a system would.

#include <functional>
#include <thread>

namespace ZovKVTThreadStart {

// A thread running `body`; throws std::system_error when it cannot be started.
std::thread Start(std::function<void()> body);

// From now on the next `count` starts succeed and every later one fails with
// resource_unavailable_try_again, as on a system out of threads (tests); a negative count lets
// every start succeed again. Any thread.
void FailStartsAfter(int count);

}  // namespace ZovKVTThreadStart
