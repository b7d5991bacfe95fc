#pragma once
// What the tests of the memory sockets change so that a connect's long wait for its accept can be
// shown within a test's time. Not for users of the sockets.

#include <chrono>

namespace Zov::Socket::Testing {

// How long a connect waits for the listener's thread to take its accept notification, and then
// for the accept (15 s each). Nothing sets it back by itself.
void SetAcceptWait(std::chrono::milliseconds wait);

}  // namespace Zov::Socket::Testing
