#include <Zov/KVTDataCollection/Runtime/ZovKVTMain.h>

#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTDataConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTErrorConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTManagerSet.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTPingConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTSocketFactory.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTStatusConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTTraceConnectionManager.h>

#include <Zov/KVT/CommLayer/RuntimePorts.h>
#include <Zov/KVT/Communication/CSocketMfcImpl.h>
#include <Zov/Platform/Text.h>
#include <Zov/Socket/CAsyncMemSocket.h>

#include <memory>
#include <new>
#include <string>

using Zov::KVT::CommLayer::kRuntimePorts;
using Zov::KVT::CommLayer::PortOf;
using Zov::KVT::CommLayer::RuntimePort;

namespace {

// Why no runtime can start on basePort whatever holds its ports; empty when one can.
std::string BasePortError(unsigned int basePort) {
    if (basePort <= Zov::KVT::CommLayer::kHighestBasePort) return {};
    return "base port " + std::to_string(basePort) + " leaves no room for six ports";
}

}  // namespace

CZovKVTMain::CZovKVTMain() = default;

CZovKVTMain::~CZovKVTMain() {
    fn_StopDataCollection();
    m_pFactory.reset();
}

int CZovKVTMain::fn_StopDiagnosis() { return 0; }

unsigned int CZovKVTMain::fn_StartDataCollection(unsigned int basePort, int customerId,
                                                  const std::u16string& version, int idleTime) {
    if (m_started) return kAlreadyStarted;
    m_startError = BasePortError(basePort);
    if (!m_startError.empty()) return kStartFailed;
    auto* factory = m_pFactory.get();
    m_managers = std::make_shared<CZovKVTManagerSet>();
    CZovKVTManagerSet& set = *m_managers;
    // The order of creation; all six listen before this returns.
    set.error.reset(new (std::nothrow) CZovKVTErrorConnectionManager(&set, PortOf(basePort, RuntimePort::Error), factory));
    set.trace.reset(new (std::nothrow) CZovKVTTraceConnectionManager(&set, PortOf(basePort, RuntimePort::Trace), factory));
    set.control.reset(new (std::nothrow) CZovKVTControlConnectionManager(&set, PortOf(basePort, RuntimePort::Control),
                                                                         factory, idleTime));
    set.data.reset(new (std::nothrow) CZovKVTDataConnectionManager(&set, PortOf(basePort, RuntimePort::Data), factory));
    set.status.reset(new (std::nothrow) CZovKVTStatusConnectionManager(&set, PortOf(basePort, RuntimePort::Status),
                                                                       factory, customerId, version));
    set.ping.reset(new (std::nothrow) CZovKVTPingConnectionManager(&set, PortOf(basePort, RuntimePort::Ping), factory));

    CZovKVTConnectionManager* const managers[] = {set.control.get(), set.error.get(),  set.trace.get(),
                                                  set.data.get(),    set.status.get(), set.ping.get()};
    for (CZovKVTConnectionManager* manager : managers) {
        if (!manager) {
            m_startError = "out of memory";
        } else if (!manager->Listen()) {
            m_startError = manager->GetListenError();
        }
        if (!m_startError.empty()) break;
    }
    if (!m_startError.empty()) {
        // A runtime that cannot serve all its ports serves none: its clients would hang. Its
        // ports are most often held by another runtime started in the same folder, whose log the
        // reason is added to, never emptied.
        CZovKVTLog(std::filesystem::path(), CZovKVTLog::Existing::Kept)
            .fn_WriteLine(Zov::Platform::Utf8ToUtf16("Runtime not started: " + m_startError));
        DestroyManagers();
        return kStartFailed;
    }
    // The log of this run begins empty, not at its first line; only now that the ports are this
    // runtime's is the log in this folder its own.
    CZovKVTLog::Instance();
    m_started = true;
    return kStarted;
}

void CZovKVTMain::DestroyManagers() {
    // Freed here, unless a channel thread that has not ended yet keeps them.
    const std::shared_ptr<CZovKVTManagerSet> managers = std::move(m_managers);
    if (managers && managers->Stop()) m_lingeringThreads = true;
}

CZovKVTControlConnectionManager* CZovKVTMain::GetControlConnectionManager() {
    return m_managers ? m_managers->GetControlConnectionManager() : nullptr;
}
CZovKVTErrorConnectionManager* CZovKVTMain::GetErrorConnectionManager() {
    return m_managers ? m_managers->GetErrorConnectionManager() : nullptr;
}
CZovKVTDataConnectionManager* CZovKVTMain::GetDataConnectionManager() {
    return m_managers ? m_managers->GetDataConnectionManager() : nullptr;
}
CZovKVTTraceConnectionManager* CZovKVTMain::GetTraceConnectionManager() {
    return m_managers ? m_managers->GetTraceConnectionManager() : nullptr;
}
CZovKVTStatusConnectionManager* CZovKVTMain::GetStatusConnectionManager() {
    return m_managers ? m_managers->GetStatusConnectionManager() : nullptr;
}

int CZovKVTMain::fn_StopDataCollection() {
    if (!m_started) return 0;
    DestroyManagers();
    m_started = false;
    return 0;
}

int CZovKVTMain::GetConnectionCount() {
    CZovKVTControlConnectionManager* control = GetControlConnectionManager();
    return control ? control->GetSessionCount() : 0;
}

CZovKVTMainSock::CZovKVTMainSock() {
    m_pFactory = std::make_unique<Zov::KVT::Communication::CSocketFactory<Zov::KVT::Communication::CSocketMfcImpl>>();
}
// The most derived destructor stops the runtime: the channels' threads call the runtime object
// until they have ended, and must not find it partly destroyed.
CZovKVTMainSock::~CZovKVTMainSock() { fn_StopDataCollection(); }

CZovKVTMainNoSock::CZovKVTMainNoSock() {
    m_pFactory = std::make_unique<Zov::KVT::Communication::CSocketFactory<Zov::Socket::CAsyncMemSocket>>();
}
CZovKVTMainNoSock::~CZovKVTMainNoSock() { fn_StopDataCollection(); }
