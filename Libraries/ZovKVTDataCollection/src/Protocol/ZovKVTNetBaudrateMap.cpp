/*
 * Holds the process-wide map from net to baud rate and the value that decides whether it is
 * emptied at a session's end. Both sit behind one recursive mutex. The functions with Locked in
 * their names take no lock, so their caller must hold the guard for as long as it needs a
 * consistent view; the lookup and the session-end reset take it themselves.
 */
#include <Zov/KVTDataCollection/Protocol/ZovKVTNetBaudrateMap.h>

#include <Zov/Platform/ProcessExit.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

// A mutex with owner and recursion count, as the runtime's comparam mutex was.
class CComparamMutex {
public:
    void fn_Wait() {
        std::unique_lock lock(m_state);
        const std::thread::id self = std::this_thread::get_id();
        // A thread that already owns the mutex just raises the count, so nested guards do not
        // block. After two waits, two releases are needed before another thread gets in.
        if (m_count != 0 && m_owner == self) {
            ++m_count;
            return;
        }
        // The count is tested again after a wake-up, as another thread may have taken the mutex in
        // between.
        m_released.wait(lock, [this] { return m_count == 0; });
        m_owner = self;
        m_count = 1;
    }
    bool fn_Release() {
        std::lock_guard lock(m_state);
        // A release by a thread that is not the owner changes nothing and is reported as 1 by
        // fn_ReleaseComparamMutex.
        if (m_count == 0 || m_owner != std::this_thread::get_id()) return false;
        if (--m_count == 0) {
            m_owner = {};
            m_released.notify_one();
        }
        return true;
    }

private:
    std::mutex m_state;
    std::condition_variable m_released;
    std::thread::id m_owner;
    unsigned m_count = 0;
};

struct NetBaudrateState {
    CComparamMutex mutex;
    std::map<uint32_t, uint32_t> map;  // g_mapNetBaudrate
    uint32_t resetValue = 1;           // g_dwResetNetBaudrateMap
};

// Taken by service threads, which may still run while the process exits: left as it is then.
Zov::Platform::ProcessObject<NetBaudrateState> g_netBaudrateState;
NetBaudrateState& State() { return *g_netBaudrateState; }

}  // namespace

uint32_t fn_WaitComparamMutex() {
    State().mutex.fn_Wait();
    return 0;
}

uint32_t fn_ReleaseComparamMutex() {
    return State().mutex.fn_Release() ? 0 : 1;
}

uint32_t fn_GetBaudrateOfNet(uint32_t net) {
    CZovKVTComparamMutexGuard guard;
    const auto& map = State().map;
    const auto it = map.find(net);
    // 0 means "no entry" without ambiguity, because fn_SetLocked erases a net rather than store 0.
    return it == map.end() ? 0 : it->second;
}

namespace ZovKVTNetBaudrateMap {

void fn_SetLocked(uint32_t net, uint32_t baudrate) {
    if (baudrate != 0)
        State().map[net] = baudrate;
    else
        State().map.erase(net);
}

std::vector<std::pair<uint32_t, uint32_t>> fn_EntriesLocked() {
    const auto& map = State().map;
    return {map.begin(), map.end()};
}

uint32_t fn_GetResetValueLocked() {
    return State().resetValue;
}

void fn_SetResetValueLocked(uint32_t value) {
    State().resetValue = value;
}

}  // namespace ZovKVTNetBaudrateMap

void fn_ResetNetBaudrateMapAtSessionEnd(size_t controlClientsLeft) {
    CZovKVTComparamMutexGuard guard;
    NetBaudrateState& state = State();
    if (state.resetValue != 0 && !state.map.empty() && controlClientsLeft == 0) state.map.clear();
}
