#include <Zov/KVTDataCollection/Runtime/ZovKVTMain.h>

#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTDataConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTErrorConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTPingConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTSocketFactory.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTStatusConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTTraceConnectionManager.h>

#include <Zov/KVT/Communication/CSocketMfcImpl.h>
#include <Zov/Platform/Text.h>
#include <Zov/Socket/CAsyncMemSocket.h>

#include <new>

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
    if (basePort > 0xFFFF - 5) {
        m_startError = "base port " + std::to_string(basePort) + " leaves no room for six ports";
        return kStartFailed;
    }
    auto* factory = m_pFactory.get();
    // The order of creation; all six listen before this returns.
    m_error.reset(new (std::nothrow) CZovKVTErrorConnectionManager(this, basePort + 1, factory));
    m_trace.reset(new (std::nothrow) CZovKVTTraceConnectionManager(this, basePort + 2, factory));
    m_control.reset(new (std::nothrow) CZovKVTControlConnectionManager(this, basePort, factory, idleTime));
    m_data.reset(new (std::nothrow) CZovKVTDataConnectionManager(this, basePort + 3, factory));
    m_status.reset(new (std::nothrow) CZovKVTStatusConnectionManager(this, basePort + 4, factory, customerId, version));
    m_ping.reset(new (std::nothrow) CZovKVTPingConnectionManager(this, basePort + 5, factory));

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
    // First the data port's runs, all at once: no session starts a request any more, and each
    // session then ends without waiting for its runs behind the others' (the runs of one ECU
    // queue for it).
    if (m_data) m_data->BeginRuntimeStop();
    // The ping port before control: each ping looks its application up on the control port, so
    // a ping channel still running while the control port is destroyed would call into a manager
    // that is partly gone; no other port's channels use the ping port. Then control: its channels
    // end their sessions on the other ports as they go.
    CZovKVTConnectionManager::DestroyOwned(m_ping);
    CZovKVTConnectionManager::DestroyOwned(m_control);
    CZovKVTConnectionManager::DestroyOwned(m_data);
    CZovKVTConnectionManager::DestroyOwned(m_trace);
    CZovKVTConnectionManager::DestroyOwned(m_error);
    CZovKVTConnectionManager::DestroyOwned(m_status);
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
CZovKVTMainSock::~CZovKVTMainSock() = default;

CZovKVTMainNoSock::CZovKVTMainNoSock() {
    m_pFactory = std::make_unique<Zov::KVT::Communication::CSocketFactory<Zov::Socket::CAsyncMemSocket>>();
}
CZovKVTMainNoSock::~CZovKVTMainNoSock() = default;
