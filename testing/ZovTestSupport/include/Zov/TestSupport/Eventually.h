#pragma once
// A test's wait for something another thread brings about after the call that caused it has
// returned: the condition is looked at every few milliseconds until it holds or the bound has
// passed. The bound only ends a failing wait, so it is wide: a loaded machine may hold the
// threads that bring the condition about for seconds.

#include <chrono>
#include <thread>

namespace Zov::TestSupport {

template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace Zov::TestSupport
