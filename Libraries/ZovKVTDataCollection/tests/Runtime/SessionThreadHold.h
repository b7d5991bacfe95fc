#pragma once
// Holds a session's thread (the thread of its control connection) from construction until
// Release, so that a test can have a client act before the thread takes over its connection: a
// connection object whose destruction blocks is handed to that thread to destroy.

#include <Zov/KVTDataCollection/Runtime/ZovKVTChannelThreadState.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTCommBase.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadChannel.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Runtime/RuntimeHarness.h"

namespace KVTTest {

class SessionThreadHold {
public:
    SessionThreadHold(RuntimeHarness& harness, int64_t session) {
        CZovKVTCommBase* channel = harness.runtime->control->FindConnection(session);
        const auto thread = channel ? channel->GetServingThread() : nullptr;
        auto* blocker = new Blocker(m_state);
        if (!thread || !thread->Post(CZovKVTThreadChannel::WM_DESTROY_CONNECTION,
                                     reinterpret_cast<Zov::Platform::WParam>(blocker), 0)) {
            delete blocker;
            return;
        }
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_state->held; });
    }
    ~SessionThreadHold() { Release(); }
    SessionThreadHold(const SessionThreadHold&) = delete;
    SessionThreadHold& operator=(const SessionThreadHold&) = delete;

    bool Held() {
        std::lock_guard lock(m_state->mutex);
        return m_state->held;
    }
    void Release() {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->released = true;
        }
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
    };
    class Blocker : public CZovKVTCommBase {
    public:
        explicit Blocker(std::shared_ptr<State> state) : CZovKVTCommBase(nullptr), m_state(std::move(state)) {}
        ~Blocker() override {
            std::unique_lock lock(m_state->mutex);
            m_state->held = true;
            m_state->changed.notify_all();
            // Bounded, so that a test that fails before its release does not hang the runtime.
            m_state->changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_state->released; });
        }

    private:
        std::shared_ptr<State> m_state;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace KVTTest
