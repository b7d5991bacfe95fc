#include <Zov/KVTDataCollection/Runtime/ZovKVTControlChannel.h>

#include "Runtime/ZovKVTProjectLoading.h"

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>
#include <Zov/KVTDataCollection/Protocol/ZovKVTNetBaudrateMap.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTDataConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTErrorConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTResponseCache.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTStatusConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTTraceConnectionManager.h>

#include <Zov/Platform/ByteCodec.h>
#include <Zov/Platform/Registry.h>
#include <Zov/Platform/Text.h>
#include <ZovKVTConfig/CZovKVTConfigFileEx.h>
#include <ZovKVTOdxReader/ZovODXFile.h>

#include <cstdio>
#include <filesystem>

using namespace Zov::Platform;

namespace {

bool HeartbeatDisabled() {
    RegistryKey key;
    uint32_t value = 0;
    return key.Open(std::string_view(CZovKVTControlChannel::kHeartbeatKey)) == RegistryStatus::Success &&
           key.QueryDword(std::string_view(CZovKVTControlChannel::kDisableHeartbeatValue), value) ==
               RegistryStatus::Success &&
           value == 1;
}

}  // namespace

// Stops the session's heartbeat timer while a long request runs, and starts it again afterwards
// when it was running, so that a load never ends the session by heartbeat.
class CZovKVTControlChannel::HeartbeatPause {
public:
    explicit HeartbeatPause(CZovKVTControlChannel& channel)
        : m_control(dynamic_cast<CZovKVTControlConnectionManager*>(channel.GetConnectionManager())),
          m_session(channel.GetSessionId()) {
        m_wasRunning = m_control && m_control->StopHeartbeatTimer(m_session);
    }
    ~HeartbeatPause() { Resume(); }
    void Resume() {
        if (m_wasRunning) m_control->StartHeartbeatTimer(m_session);
        m_wasRunning = false;
    }

private:
    CZovKVTControlConnectionManager* m_control;
    int64_t m_session;
    bool m_wasRunning = false;
};

CZovKVTControlChannel::CZovKVTControlChannel(Zov::KVT::Communication::ISocketFactory* factory)
    : CZovKVTThreadChannel(factory), m_cache(std::make_unique<CZovKVTResponseCacheStore>()) {}

CZovKVTControlChannel::~CZovKVTControlChannel() {
    // A channel whose thread never ran still has its session's channels to end.
    if (GetSessionId() != 0) UnloadProject(false);
    fn_Disconnect();
    m_cache->StopPurgeThread();
    m_cache->PurgeResponseCaches(false);
}

std::u16string CZovKVTControlChannel::ProjectDirectory() {
    auto* control = dynamic_cast<CZovKVTControlConnectionManager*>(GetConnectionManager());
    return control ? control->GetProjectDirectory() : std::u16string();
}

std::u16string CZovKVTControlChannel::OdxDirectory() {
    auto* control = dynamic_cast<CZovKVTControlConnectionManager*>(GetConnectionManager());
    return control ? control->GetOdxDirectory() : std::u16string();
}

void CZovKVTControlChannel::ReportError(const CZovKVTError& error) {
    if (GetExtendedSession()) {
        fn_SendErrorMessage(ErrorMessage{-1, int64_t(error.fn_GetErrorCode())});
        return;
    }
    IZovKVTMain* main = GetConnectionManager() ? GetConnectionManager()->GetMain() : nullptr;
    if (auto* errors = main ? main->GetErrorConnectionManager() : nullptr)
        errors->SendError(GetSessionId(), error.fn_GetRTErrorTable(), error.fn_GetRTErrorCode());
}

void CZovKVTControlChannel::ReportError(int64_t errorType, int64_t errorCode) {
    if (GetExtendedSession()) {
        fn_SendErrorMessage(ErrorMessage{errorType, errorCode});
        return;
    }
    IZovKVTMain* main = GetConnectionManager() ? GetConnectionManager()->GetMain() : nullptr;
    if (auto* errors = main ? main->GetErrorConnectionManager() : nullptr)
        errors->SendError(GetSessionId(), errorType, errorCode);
}

void CZovKVTControlChannel::OnStartDiagSessionExMessage(const StartDiagSessionExMessage& message) {
    HeartbeatPause pause(*this);
    SetExtendedSession(true);
    auto project = std::make_unique<CZovKVTConfigFileEx>();
    project->SetBuildOnDemand(true);
    project->SetCustomerCode(uint16_t(message.value & 0xFFFF));
    project->SetLastIdServer(int64_t(0xAAAAAAAAAAAAAAAAull));
    const uint16_t code = project->GetCustomerCode();
    OdxFileMap oldFiles;
    // Services of the session that still use the old project or files finish first.
    const bool unused = BeginReplacement();
    {
        std::lock_guard projectGuard(m_projectLock);
        std::lock_guard stateGuard(m_stateLock);
        project.swap(m_project);
        oldFiles.swap(m_odxFiles);
        m_sessionCustomerCode = code;
    }
    EndReplacement();
    // The old project and the ODX files taken out of the map are destroyed outside the lock.
    DisposeReplaced(std::move(project), std::move(oldFiles), unused);
    SendPageLoadMessage();
    pause.Resume();
}

void CZovKVTControlChannel::fn_OnStartDiagMessage(StartDiagMessage message) {
    HeartbeatPause pause(*this);
    if (message.count < 0 || int64_t(message.data.size()) != message.count) {
        // A negative count (or items that do not match it) is a protocol error of the client.
        ReportError(0, RT_ERROR_SERVICE_INVALID_PROTOCOL_MESSAGE);
        return;
    }
    if (message.count == 0) {
        ReportError(0, RT_ERROR_SHOULD_NOT_HAPPEN);
        return;
    }
    // Two items whose second is not empty name the project by the second alone (a full path, or
    // one below the project folder); otherwise the project folder followed by the first, the two
    // as they are.
    const std::u16string path =
        message.data.size() == 2 && !message.data[1].bytes.empty()
            ? ZovKVTProjectLoading::PlaceInFolder(ProjectDirectory(), Utf16LEText(message.data[1].bytes))
            : ProjectDirectory() + Utf16LEText(message.data[0].bytes);
    try {
        LoadProject(path);
    } catch (const CZovKVTErrorODX& error) {
        ReportError(error);
        return;
    } catch (const CZovKVTErrorRuntime& error) {
        ReportError(error);
        return;
    } catch (const CZovKVTErrorSystem& error) {
        ReportError(error);
        return;
    } catch (const CZovKVTError& error) {
        ReportError(error);
        return;
    } catch (const std::exception&) {
        // Nothing a client sends may end the control thread.
        ReportError(0, RT_ERROR_PROJECTFILE_LOAD_ERROR);
        return;
    }
    pause.Resume();
    SendPageLoadMessage();
}

void CZovKVTControlChannel::fn_OnChangePageMessage(ChangePageMessage message) {
    HeartbeatPause pause(*this);
    IZovKVTMain* main = GetConnectionManager() ? GetConnectionManager()->GetMain() : nullptr;
    if (auto* data = main ? main->GetDataConnectionManager() : nullptr)
        data->CloseSessionChannels(GetSessionId(), false);
    {
        std::lock_guard guard(m_stateLock);
        m_currentPage = int(int32_t(uint32_t(uint64_t(message.page))));
    }
    pause.Resume();
    SendPageLoadMessage();
}

void CZovKVTControlChannel::OnLoadFileMessage(const LoadFileMessage& message) {
    HeartbeatPause pause(*this);
    // The answer's text is empty when the file is loaded, or was already; otherwise it says why
    // the file was not added, for the client to report.
    LoadFileMessage answer;
    // A name as long as a message may be is not worth sending back whole.
    constexpr size_t kNamedLength = 260;
    const std::u16string named = message.fileName.size() <= kNamedLength
                                     ? message.fileName
                                     : message.fileName.substr(0, kNamedLength) + u"...";
    if (!GetOdxContainer(message.fileName)) {
        const std::u16string root = OdxDirectory();
        const auto path = ZovKVTProjectLoading::ResolveInside(root, message.fileName);
        std::error_code error;
        if (root.empty()) {
            answer.fileName = named + u": the runtime has no ODX folder (registry value ODXDirectory)";
        } else if (!path) {
            answer.fileName = named + u": not inside the runtime's ODX folder " + root;
        } else if (!std::filesystem::is_regular_file(*path, error)) {
            answer.fileName = named + u": no such file in the runtime's ODX folder " + root;
        } else {
            auto file = std::make_unique<CZovODXFile>();
            const uint32_t result = file->LoadProject(Utf8ToUtf16(path->string()), {}, {}, {}, false);
            if (result == 0) {
                AddOdxFile(std::move(file), message.fileName);
            } else {
                char code[16];
                std::snprintf(code, sizeof code, "0x%08X", unsigned(result));
                answer.fileName = named + u": does not load (ODX reader error " + Utf8ToUtf16(code) + u")";
            }
        }
    }
    SendLoadFileMessage(answer);
    pause.Resume();
}

void CZovKVTControlChannel::fn_OnStopDiagMessage() {
    SendSessionStopMessage();
    EndSession();
}

void CZovKVTControlChannel::EndSession() {
    auto* control = dynamic_cast<CZovKVTControlConnectionManager*>(GetConnectionManager());
    UnloadProject(true);
    // The channel stays until this handler returns; the manager outlives its channels.
    if (control) fn_ResetNetBaudrateMapAtSessionEnd(size_t(std::max(0, control->GetSessionCount())));
}

void CZovKVTControlChannel::OnThreadEnd() {
    if (GetSessionId() == 0) return;
    UnloadProject(false);
    // The session is over, however it ended. Its status connection goes with it: its socket is
    // served by this thread, and left behind it would be served and closed by no one, and would
    // keep this thread's socket watch (an epoll descriptor) open as well.
    auto* control = dynamic_cast<CZovKVTControlConnectionManager*>(GetConnectionManager());
    IZovKVTMain* main = control ? control->GetMain() : nullptr;
    if (auto* status = main ? main->GetStatusConnectionManager() : nullptr) status->RemoveSession(GetSessionId());
}

void CZovKVTControlChannel::OnClose(int error) {
    CZovKVTThreadChannel::OnClose(error);
    if (GetSessionId() != 0 && IsAccepting()) EndSession();
}

void CZovKVTControlChannel::RemoveApplication() {
    if (HeartbeatDisabled()) return;
    char line[64];
    std::snprintf(line, sizeof line, "Removing application %llX, ping timeout.",
                  static_cast<unsigned long long>(GetSessionId()));
    CZovKVTLog::Instance().fn_WriteLine(Utf8ToUtf16(line));
    fn_OnStopDiagMessage();
}

unsigned int CZovKVTControlChannel::GetChannelPriority(int64_t configurationId) {
    std::lock_guard guard(m_stateLock);
    if (!m_project || configurationId == -1 || m_currentPage < 0) return 2;
    const CZovKVTConfigPage* page = m_project->GetPageByIndex(m_currentPage);
    const auto index = int32_t(uint32_t(uint64_t(configurationId)));
    if (!page || index < 0) return 2;
    return page->GetPrioByIndex(index);
}

int CZovKVTControlChannel::GetCurrentPage() const {
    std::lock_guard guard(m_stateLock);
    return m_currentPage;
}

int CZovKVTControlChannel::UnloadProject(bool stop) {
    auto* control = dynamic_cast<CZovKVTControlConnectionManager*>(GetConnectionManager());
    if (!control) return 1;
    if (stop) SetAccepting(false);
    const int64_t session = GetSessionId();
    // The logical channels end first: their service threads may be waiting for the project lock.
    if (IZovKVTMain* main = control->GetMain()) {
        if (auto* data = main->GetDataConnectionManager()) data->CloseSessionChannels(session, true);
        if (auto* trace = main->GetTraceConnectionManager()) trace->RemoveSession(session);
        if (auto* error = main->GetErrorConnectionManager()) error->RemoveSession(session);
    }
    std::unique_ptr<CZovKVTConfigFileEx> project;
    OdxFileMap files;
    const bool unused = BeginReplacement();
    {
        std::lock_guard projectGuard(m_projectLock);
        std::lock_guard stateGuard(m_stateLock);
        project.swap(m_project);
        files.swap(m_odxFiles);
    }
    EndReplacement();
    DisposeReplaced(std::move(project), std::move(files), unused);
    if (stop) control->RemoveSession(session);
    return 0;
}
