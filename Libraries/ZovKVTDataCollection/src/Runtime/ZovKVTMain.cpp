#include <Zov/KVTDataCollection/Runtime/ZovKVTMain.h>

#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTDataConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTErrorConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTPingConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTSocketFactory.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTStatusConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTTraceConnectionManager.h>

#include <Zov/KVT/CommLayer/RuntimePorts.h>
#include <Zov/KVT/Communication/CSocketMfcImpl.h>
#include <Zov/Platform/Text.h>
#include <Zov/Socket/CAsyncMemSocket.h>

#include <new>

using Zov::KVT::CommLayer::PortOf;
using Zov::KVT::CommLayer::RuntimePort;

CZovKVTMain::CZovKVTMain() = default;

CZovKVTMain::~CZovKVTMain() {
    fn_StopDataCollection();
    m_pFactory.reset();
}

int CZovKVTMain::fn_StopDiagnosis() { return 0; }

unsigned int CZovKVTMain::fn_StartDataCollection(unsigned int basePort, int customerId,
                                                  const std::u16string& version, int idleTime) {
    if (m_started) return kAlreadyStarted;
    m_startError.clear();
    if (basePort > Zov::KVT::CommLayer::kHighestBasePort) {
        m_startError = "base port " + std::to_string(basePort) + " leaves no room for six ports";
        return kStartFailed;
    }
    auto* factory = m_pFactory.get();
    // The order of creation; all six listen before this returns.
    m_error.reset(new (std::nothrow) CZovKVTErrorConnectionManager(this, PortOf(basePort, RuntimePort::Error), factory));
    m_trace.reset(new (std::nothrow) CZovKVTTraceConnectionManager(this, PortOf(basePort, RuntimePort::Trace), factory));
    m_control.reset(new (std::nothrow) CZovKVTControlConnectionManager(this, PortOf(basePort, RuntimePort::Control), factory,
                                                                       idleTime));
    m_data.reset(new (std::nothrow) CZovKVTDataConnectionManager(this, PortOf(basePort, RuntimePort::Data), factory));
    m_status.reset(new (std::nothrow) CZovKVTStatusConnectionManager(this, PortOf(basePort, RuntimePort::Status), factory,
                                                                     customerId, version));
    m_ping.reset(new (std::nothrow) CZovKVTPingConnectionManager(this, PortOf(basePort, RuntimePort::Ping), factory));

    CZovKVTConnectionManager* const managers[] = {m_control.get(), m_error.get(), m_trace.get(),
                                                  m_data.get(),    m_status.get(), m_ping.get()};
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
    // Control first: its channels end their sessions on the other ports as they go, each after
    // the current execution of its service threads. Each ping looks its application up on the
    // control port: once the sessions have ended, the ping port lets go of it before the rest of
    // the control manager goes, so that no ping calls into a manager that is partly gone (the
    // ping sessions themselves end with their port, last).
    if (m_control) m_control->Shutdown();
    if (m_ping) m_ping->LetGoOfControlPort();
    CZovKVTConnectionManager::DestroyOwned(m_control);
    CZovKVTConnectionManager::DestroyOwned(m_data);
    CZovKVTConnectionManager::DestroyOwned(m_trace);
    CZovKVTConnectionManager::DestroyOwned(m_error);
    CZovKVTConnectionManager::DestroyOwned(m_status);
    CZovKVTConnectionManager::DestroyOwned(m_ping);
}

int CZovKVTMain::fn_StopDataCollection() {
    if (!m_started) return 0;
    DestroyManagers();
    m_started = false;
    return 0;
}

int CZovKVTMain::GetConnectionCount() { return m_control ? m_control->GetSessionCount() : 0; }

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
