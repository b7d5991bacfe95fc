#pragma once
// Holds a session's thread (the thread of its control connection) from construction until
// Release, so that a test can have a client act before the thread takes over its connection: a
// connection object whose destruction blocks is handed to that thread to destroy.

#include <Zov/KVTDataCollection/Runtime/ZovKVTChannelThreadState.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTCommBase.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadChannel.h>
#include <Zov/TestSupport/ThreadHold.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "Runtime/RuntimeHarness.h"

namespace KVTTest {

class SessionThreadHold {
public:
    SessionThreadHold(RuntimeHarness& harness, int64_t session) {
        CZovKVTCommBase* channel = harness.runtime->control->FindConnection(session);
        const auto thread = channel ? channel->GetServingThread() : nullptr;
        auto* blocker = new Blocker(m_point);
        if (!thread || !thread->Post(CZovKVTThreadChannel::WM_DESTROY_CONNECTION,
                                     reinterpret_cast<Zov::Platform::WParam>(blocker), 0)) {
            delete blocker;
            return;
        }
        m_point->WaitReached(std::chrono::seconds(30));
    }
    ~SessionThreadHold() { Release(); }
    SessionThreadHold(const SessionThreadHold&) = delete;
    SessionThreadHold& operator=(const SessionThreadHold&) = delete;

    bool Held() { return m_point->Reached(); }
    void Release() { m_point->Release(); }

private:
    class Blocker : public CZovKVTCommBase {
    public:
        explicit Blocker(std::shared_ptr<Zov::TestSupport::HoldPoint> point)
            : CZovKVTCommBase(nullptr), m_point(std::move(point)) {}
        ~Blocker() override { m_point->Reach(); }

    private:
        std::shared_ptr<Zov::TestSupport::HoldPoint> m_point;
    };
    // Shared with the blocker, which the session's thread may destroy after this hold is gone.
    std::shared_ptr<Zov::TestSupport::HoldPoint> m_point = std::make_shared<Zov::TestSupport::HoldPoint>();
};

}  // namespace KVTTest
