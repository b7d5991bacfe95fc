#pragma once
// Whether another thread of this process sleeps now (waits in the kernel: a lock, a futex, a
// read), as /proc tells. A test that needs a thread to be waiting in a lock, not merely on its way
// there (a loaded machine may not have run it that far yet), waits for this instead of a time.

#include "Zov/TestSupport/Eventually.h"

#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

namespace Zov::TestSupport {

// True when the thread `tid` (its gettid()) of this process sleeps.
inline bool Sleeping(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    // "<tid> (<name>) <state> ...": the name may hold spaces and parentheses.
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    const char state = text[close + 2];
    return state == 'S' || state == 'D';
}

// True once the thread `tid` sleeps, within `bound`.
inline bool EventuallySleeping(pid_t tid, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    return Eventually([tid] { return Sleeping(tid); }, bound);
}

}  // namespace Zov::TestSupport
