/*
 * Creates the ping channels and passes their signs of life on to the control port. A ping holds
 * m_controlUse shared while it uses the control manager, so several can run at once.
 * LetGoOfControlPort takes it exclusively: it returns once no ping is inside, and later pings get
 * false.
 */
#include <Zov/KVTDataCollection/Runtime/ZovKVTPingConnectionManager.h>

#include <Zov/KVTDataCollection/Runtime/ZovKVTControlConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTPingChannel.h>

#include <mutex>
#include <new>

CZovKVTPingConnectionManager::~CZovKVTPingConnectionManager() { Shutdown(); }

CZovKVTThreadChannel* CZovKVTPingConnectionManager::NewChannel() {
    return new (std::nothrow) CZovKVTPingChannel(m_pFactory);
}

bool CZovKVTPingConnectionManager::KeepApplicationAlive(int64_t application) {
    std::shared_lock use(m_controlUse);
    if (m_controlLetGo) return false;
    IZovKVTMain* main = GetMain();
    CZovKVTControlConnectionManager* control = main ? main->GetControlConnectionManager() : nullptr;
    if (!control || !control->IsSessionAlive(application)) return false;
    control->StartHeartbeatTimer(application);
    return true;
}

void CZovKVTPingConnectionManager::LetGoOfControlPort() {
    std::unique_lock use(m_controlUse);
    m_controlLetGo = true;
}
