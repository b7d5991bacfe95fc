/*
 * Starts threads and can be set to refuse them after a given number of starts.
 */
#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadStart.h>

#include <atomic>
#include <system_error>

namespace ZovKVTThreadStart {
namespace {

// Starts still to succeed before they fail; negative: no limit.
std::atomic<int> g_startsLeft{-1};

}  // namespace

std::thread Start(std::function<void()> body) {
    int left = g_startsLeft.load();
    while (left >= 0) {
        if (left == 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "thread start refused");
        // On failure left is reloaded, so two callers cannot both take the last start. After
        // FailStartsAfter(2), two starts pass and the third throws.
        if (g_startsLeft.compare_exchange_weak(left, left - 1)) break;
    }
    return std::thread(std::move(body));
}

void FailStartsAfter(int count) { g_startsLeft.store(count < 0 ? -1 : count); }

}  // namespace ZovKVTThreadStart
