/*
 * Keeps runtime settings in atomics, so threads can read or change each one without a lock, and
 * draws random session ids. Durations are held as plain millisecond counts and become chrono
 * values again when read. Each setting is independent, so a reader can see one new value beside
 * another that is still old.
 */
#include <Zov/KVTDataCollection/Runtime/ZovKVTRuntimeHost.h>

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace ZovKVTRuntime {

namespace {
std::atomic<Zov::Platform::WindowHandle> g_hostWindow{0};
std::atomic<int64_t> g_heartbeatMs{10000};
std::atomic<int64_t> g_sessionStartMs{30000};
std::atomic<int64_t> g_channelStopMs{kDefaultChannelStopTimeout.count()};
std::atomic<uint32_t> g_responseBufferLimit{kDefaultResponseBufferLimit};
}  // namespace

void SetHostWindow(Zov::Platform::WindowHandle window) { g_hostWindow.store(window); }
Zov::Platform::WindowHandle GetHostWindow() { return g_hostWindow.load(); }

void SetHeartbeatInterval(std::chrono::milliseconds interval) { g_heartbeatMs.store(interval.count()); }
std::chrono::milliseconds GetHeartbeatInterval() { return std::chrono::milliseconds(g_heartbeatMs.load()); }

void SetSessionStartTimeout(std::chrono::milliseconds timeout) { g_sessionStartMs.store(timeout.count()); }
std::chrono::milliseconds GetSessionStartTimeout() { return std::chrono::milliseconds(g_sessionStartMs.load()); }

void SetChannelStopTimeout(std::chrono::milliseconds timeout) { g_channelStopMs.store(timeout.count()); }
std::chrono::milliseconds GetChannelStopTimeout() { return std::chrono::milliseconds(g_channelStopMs.load()); }

// A limit of 0 is stored as 1, so a caller's zero never reaches readers.
void SetResponseBufferLimit(uint32_t limit) { g_responseBufferLimit.store(limit > 0 ? limit : 1); }
uint32_t GetResponseBufferLimit() { return g_responseBufferLimit.load(); }

int64_t NewSessionId() {
    for (;;) {
        uint64_t value = 0;
        auto* bytes = reinterpret_cast<unsigned char*>(&value);
        size_t got = 0;
        while (got < sizeof value) {
            // One call may return fewer bytes than asked for: after 3 bytes, the next pass asks
            // for the other 5.
            const ssize_t n = getrandom(bytes + got, sizeof value - got, 0);
            if (n < 0) {
                // An interrupted call delivered nothing, so the same request is repeated with got
                // unchanged.
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "no random session id");
            }
            got += size_t(n);
        }
        const auto id = static_cast<int64_t>(value);
        // 0 and -1 are never handed out; either one causes a fresh draw. Other negative ids are
        // possible.
        if (id != 0 && id != -1) return id;
    }
}

}  // namespace ZovKVTRuntime
