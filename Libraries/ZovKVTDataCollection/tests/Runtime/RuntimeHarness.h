#pragma once
// The six managers of a runtime on ports the system chooses, made and served on a thread of
// their own (as the host's accepting thread), for tests that talk to them over loopback TCP.

#include "Zov/TestSupport/Eventually.h"
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTDataConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTErrorConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTManagerSet.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTPingConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTSocketFactory.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTStatusConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTTraceConnectionManager.h>

#include <Zov/KVT/Communication/CSocketMfcImpl.h>
#include <Zov/Platform/ThreadMessage.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace KVTTest {

// Makes the control port's manager on port 0 (a test's subclass whose channels stop at a point,
// say), from the runtime, the socket factory and the idle time.
using ControlManagerMaker = std::function<std::unique_ptr<CZovKVTControlConnectionManager>(
    IZovKVTMain*, Zov::KVT::Communication::ISocketFactory*, int)>;

// The socket factory outlives the managers it made sockets for (a base made before the set).
struct TestSocketFactory {
    Zov::KVT::Communication::CSocketFactory<Zov::KVT::Communication::CSocketMfcImpl> factory;
};

// The runtime's set of managers, made as the runtime object makes them and stopped as it stops them.
class TestRuntime : private TestSocketFactory, public CZovKVTManagerSet {
public:
    TestRuntime(int idleTime, int customerId, std::u16string version, const ControlManagerMaker& makeControl = {}) {
        error = std::make_unique<CZovKVTErrorConnectionManager>(this, 0, &factory);
        trace = std::make_unique<CZovKVTTraceConnectionManager>(this, 0, &factory);
        control = makeControl ? makeControl(this, &factory, idleTime)
                              : std::make_unique<CZovKVTControlConnectionManager>(this, 0, &factory, idleTime);
        data = std::make_unique<CZovKVTDataConnectionManager>(this, 0, &factory);
        status = std::make_unique<CZovKVTStatusConnectionManager>(this, 0, &factory, customerId, std::move(version));
        ping = std::make_unique<CZovKVTPingConnectionManager>(this, 0, &factory);
        listening = error->Listen() && trace->Listen() && control->Listen() && data->Listen() && status->Listen() &&
                    ping->Listen();
    }

    bool listening = false;
};

class RuntimeHarness {
public:
    explicit RuntimeHarness(int idleTime = -1, int customerId = -1, std::u16string version = {},
                            ControlManagerMaker makeControl = {}) {
        std::promise<void> ready;
        auto started = ready.get_future();
        m_thread = std::thread([&, version] {
            Zov::Platform::MessageLoop loop;
            m_loopId = loop.Id();
            runtime = std::make_shared<TestRuntime>(idleTime, customerId, version, makeControl);
            ready.set_value();
            loop.Run();
            runtime->Stop();
            runtime.reset();
        });
        started.wait();
    }
    ~RuntimeHarness() {
        Zov::Platform::PostQuitMessage(m_loopId, 0);
        m_thread.join();
    }

    uint16_t Control() const { return uint16_t(runtime->control->GetListeningPort()); }
    uint16_t Error() const { return uint16_t(runtime->error->GetListeningPort()); }
    uint16_t Trace() const { return uint16_t(runtime->trace->GetListeningPort()); }
    uint16_t Data() const { return uint16_t(runtime->data->GetListeningPort()); }
    uint16_t Status() const { return uint16_t(runtime->status->GetListeningPort()); }
    uint16_t Ping() const { return uint16_t(runtime->ping->GetListeningPort()); }

    std::shared_ptr<TestRuntime> runtime;

private:
    std::thread m_thread;
    Zov::Platform::ThreadId m_loopId = 0;
};

using Zov::TestSupport::Eventually;

}  // namespace KVTTest
