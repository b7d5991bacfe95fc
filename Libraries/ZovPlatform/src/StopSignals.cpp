/*
 * Waits for SIGTERM or SIGINT on a thread of its own and calls back at most once; the signals must
 * already be blocked in every thread, so the blocking comes before threads are started.
 */
#include "Zov/Platform/StopSignals.h"

#include <pthread.h>
#include <time.h>

#include <utility>

namespace Zov::Platform {
namespace {

sigset_t StopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

sigset_t BlockStopSignals() {
    const sigset_t set = StopSignalSet();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &set, &previous);
    return previous;
}

void RestoreSignalMask(const sigset_t& previous) { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

StopSignalWatcher::StopSignalWatcher(std::function<void()> onStop)
    : thread_([this, onStop = std::move(onStop)] {
          const sigset_t set = StopSignalSet();
          const timespec tick{0, 200'000'000};  // how soon destruction is noticed
          while (!ending_.load()) {
              // A timeout or an interruption returns -1, and the loop then looks at the flag
              // again.
              if (sigtimedwait(&set, nullptr, &tick) > 0) {
                  if (onStop) onStop();
                  return;
              }
          }
      }) {}

StopSignalWatcher::~StopSignalWatcher() {
    // Set before the join, which would otherwise wait until a signal came.
    ending_.store(true);
    thread_.join();
}

}  // namespace Zov::Platform
