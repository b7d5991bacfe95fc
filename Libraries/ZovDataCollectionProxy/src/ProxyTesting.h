#pragma once
// What the tests of the in-process host change so that its long waits and the runtime thread's
// steps can be shown within a test's time. Not for callers of the host.

#include <chrono>
#include <functional>

namespace Zov::DataCollectionProxy::Testing {

// Where the runtime thread calls the hook: before its message queue exists, once it takes
// requests, after it has stopped the runtime for a stop request (before it answers), and after
// its loop has ended (before the runtime object is destroyed and the thread's end is signalled).
enum class ThreadPoint { Starting, Serving, Stopped, Ending };

// Called on the runtime thread at each point; an empty hook (the default) does nothing.
void SetThreadHook(std::function<void(ThreadPoint)> hook);
// How long Start waits for a new runtime thread (20 s), how long the answer to a start or stop
// request is waited for (30 s), and the end of the thread after a stop (30 s). Nothing sets them
// back by itself.
void SetWaits(std::chrono::milliseconds threadStart, std::chrono::milliseconds answer,
              std::chrono::milliseconds threadEnd);

}  // namespace Zov::DataCollectionProxy::Testing
