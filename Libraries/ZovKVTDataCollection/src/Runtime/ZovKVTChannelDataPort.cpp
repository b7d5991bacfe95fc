/*
 * Connects one channel with its surroundings: the control channel and heartbeat timer of its
 * session, the service engine, the locks for sending and executing, and the error path. Where the
 * owner supplied a hook, the call goes to it; otherwise the port uses its own lock or engine, or
 * reaches the managers through the channel. That path from channel to connection manager to main
 * interface may break off at any point, and the methods then do nothing or return an empty result.
 */
#include <Zov/KVTDataCollection/Runtime/ZovKVTChannelDataPort.h>

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTCommBase.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlChannel.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTErrorConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTMainInterface.h>
#include <Zov/KVTDataCollection/Service/ZovKVTService.h>
#include <ZovKVTOdxReader/ZovODXFile.h>

namespace {

IZovKVTMain* MainOf(CZovKVTCommBase& channel) {
    CZovKVTConnectionManager* manager = channel.GetConnectionManager();
    return manager ? manager->GetMain() : nullptr;
}

CZovKVTControlConnectionManager* ControlManagerOf(CZovKVTCommBase& channel) {
    IZovKVTMain* main = MainOf(channel);
    return main ? main->GetControlConnectionManager() : nullptr;
}

}  // namespace

CZovKVTChannelDataPort::CZovKVTChannelDataPort(CZovKVTCommBase& channel, Hooks hooks)
    : m_channel(channel), m_hooks(std::move(hooks)), m_messages(*this) {}

// m_messages was given a reference to this port, so it is shut down in the body, while the other
// members still exist.
CZovKVTChannelDataPort::~CZovKVTChannelDataPort() { m_messages.Shutdown(); }

CZovKVTControlChannel* CZovKVTChannelDataPort::FindControlChannel(bool& reachable) {
    CZovKVTControlConnectionManager* manager = ControlManagerOf(m_channel);
    // Separates two reasons for a null result: false means there is no control manager to ask,
    // true means that it has no control channel for this session.
    reachable = manager != nullptr;
    return manager ? dynamic_cast<CZovKVTControlChannel*>(manager->FindConnection(m_channel.GetSessionId())) : nullptr;
}

void CZovKVTChannelDataPort::SendLocked(const std::function<void(KVTComProtocoll&)>& write) {
    // The hook brings its own lock, and m_sendLock is then left alone. Either way the whole write
    // runs under one lock, so a message is not mixed with another sent through here.
    if (m_hooks.underSendLock) return m_hooks.underSendLock([&] { write(m_channel); });
    std::lock_guard lock(m_sendLock);
    write(m_channel);
}

std::u16string CZovKVTChannelDataPort::GetOdxDirectory() {
    CZovKVTControlConnectionManager* manager = ControlManagerOf(m_channel);
    return manager ? manager->GetOdxDirectory() : std::u16string();
}

bool CZovKVTChannelDataPort::StopHeartbeatTimer() {
    CZovKVTControlConnectionManager* manager = ControlManagerOf(m_channel);
    // False also when there is no manager, so the result alone does not tell whether a timer
    // existed.
    return manager && manager->StopHeartbeatTimer(m_channel.GetSessionId());
}

void CZovKVTChannelDataPort::StartHeartbeatTimer() {
    if (CZovKVTControlConnectionManager* manager = ControlManagerOf(m_channel))
        manager->StartHeartbeatTimer(m_channel.GetSessionId());
}

void CZovKVTChannelDataPort::AddOdxFile(CZovKVTControlChannel& control, std::unique_ptr<CZovODXFile> file,
                                        const std::u16string& name) {
    // The port owns the file on entry. Without a hook it is destroyed when the call ends.
    if (m_hooks.addOdxFile) m_hooks.addOdxFile(control, std::move(file), name);
}

void CZovKVTChannelDataPort::RunExclusive(const std::function<void()>& work) {
    if (m_hooks.underExecuteLock) return m_hooks.underExecuteLock(work);
    // Held until the work returns, so without a hook two pieces of work run one after the other.
    std::lock_guard lock(m_executeLock);
    work();
}

CZovKVTService& CZovKVTChannelDataPort::GetEngine() {
    if (m_hooks.engine) return m_hooks.engine();
    // Only the 150 worker asks, under the execute lock.
    if (!m_engine) m_engine = std::make_unique<CZovKVTService>();
    return *m_engine;
}

void CZovKVTChannelDataPort::BuildRequestData(const StdServiceExMessage& request, CZovKVTConfigFileEx& project,
                                              CZovKVTDataStructure& structure) {
    if (m_hooks.buildRequestData) m_hooks.buildRequestData(request, project, structure);
}

void CZovKVTChannelDataPort::ReportError(const CZovKVTError& error) {
    if (m_hooks.reportError) return m_hooks.reportError(error);
    // An extended session gets the error on its own channel, as -1 and the error code. Others get
    // it through the error connection manager, as error table and runtime code.
    if (m_channel.GetExtendedSession()) {
        SendLocked([&](KVTComProtocoll& connection) {
            connection.fn_SendErrorMessage(ErrorMessage{-1, int64_t(error.fn_GetErrorCode())});
        });
        return;
    }
    IZovKVTMain* main = MainOf(m_channel);
    // Without a main interface or error manager the error is dropped silently.
    if (CZovKVTErrorConnectionManager* errors = main ? main->GetErrorConnectionManager() : nullptr)
        errors->SendError(m_channel.GetSessionId(), error.fn_GetRTErrorTable(), error.fn_GetRTErrorCode());
}

void CZovKVTChannelDataPort::OnWorkersIdle() {
    if (m_hooks.workersIdle) m_hooks.workersIdle();
}
