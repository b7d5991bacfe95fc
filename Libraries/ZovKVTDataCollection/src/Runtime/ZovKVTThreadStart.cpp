#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadStart.h>

#include <atomic>
#include <system_error>

namespace ZovKVTThreadStart {
namespace {

std::atomic<bool> g_failing{false};

}  // namespace

std::thread Start(std::function<void()> body) {
    if (g_failing.load())
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "thread start refused");
    return std::thread(std::move(body));
}

void SetFailing(bool failing) { g_failing.store(failing); }

}  // namespace ZovKVTThreadStart
