/*
 * Reads two folder settings from the registry once, at construction, asks the host window for an
 * idle timer, supplies new control channels and answers priority queries for a session. The
 * session map searched for those queries is shared state and is read under the session lock.
 */
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlConnectionManager.h>

#include <Zov/KVTDataCollection/Runtime/ZovKVTControlChannel.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTRuntimeHost.h>

#include <Zov/Platform/Registry.h>
#include <Zov/Platform/Text.h>

using namespace Zov::Platform;

namespace {

// A folder value of the settings key; empty when the key or the value is missing or unreadable.
std::u16string ReadFolder(const char* valueName) {
    RegistryKey key;
    std::u16string value;
    if (key.Open(std::string_view(CZovKVTControlConnectionManager::kSettingsKey)) != RegistryStatus::Success ||
        key.QueryString(Utf8ToUtf16(valueName), value) != RegistryStatus::Success)
        return {};
    return value;
}

}  // namespace

CZovKVTControlConnectionManager::CZovKVTControlConnectionManager(IZovKVTMain* main, unsigned int port,
                                                                 Zov::KVT::Communication::ISocketFactory* factory,
                                                                 int idleTime)
    : CZovKVTThreadConnectionManager(main, port, factory), m_idleTime(idleTime) {
    m_odxDirectory = ReadOdxDirectory();
    m_projectDirectory = ReadProjectDirectory();
    PostIdleTime(m_idleTime);
}

// Shutdown has to run here, while this class's part of the object still exists; from a base
// destructor, virtual calls would no longer reach this class.
CZovKVTControlConnectionManager::~CZovKVTControlConnectionManager() { Shutdown(); }

std::u16string CZovKVTControlConnectionManager::ReadOdxDirectory() {
    return ReadFolder("ODXDirectory");
}

std::u16string CZovKVTControlConnectionManager::ReadProjectDirectory() {
    return ReadFolder("ProjectDirectory");
}

void CZovKVTControlConnectionManager::PostIdleTime(int idleTime) {
    // A negative time posts nothing, whereas 0 is still posted. Without a host window the request
    // is dropped silently.
    if (idleTime < 0) return;
    const WindowHandle window = ZovKVTRuntime::GetHostWindow();
    if (window != 0) PostMessage(window, ZovKVTRuntime::WM_SET_IDLE_TIMER, WParam(idleTime), 0);
}

unsigned int CZovKVTControlConnectionManager::GetChannelPriority(int64_t session, int64_t configurationId) {
    std::lock_guard guard(m_sessionLock);
    const auto it = m_sessions.find(session);
    // A session that is not in the map gets priority 2; otherwise its channel decides from the
    // configuration id.
    if (it == m_sessions.end()) return 2;
    return static_cast<CZovKVTControlChannel*>(it->second)->GetChannelPriority(configurationId);
}

CZovKVTThreadChannel* CZovKVTControlConnectionManager::NewChannel() {
    // Gives null instead of throwing when memory runs out, so the caller has to check the result.
    return new (std::nothrow) CZovKVTControlChannel(m_pFactory);
}
