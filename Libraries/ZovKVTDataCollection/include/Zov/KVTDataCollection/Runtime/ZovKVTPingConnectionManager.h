#pragma once
// Manager of the ping port (base port + 5): each accepted client is a ping session of its own on
// a thread of its own, which keeps its application's control session alive.

#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadConnectionManager.h>

#include <cstdint>
#include <shared_mutex>

class CZovKVTPingConnectionManager : public CZovKVTThreadConnectionManager {
public:
    using CZovKVTThreadConnectionManager::CZovKVTThreadConnectionManager;
    ~CZovKVTPingConnectionManager() override;

    // A ping of the application's session (on its ping channel's thread): restarts the session's
    // control heartbeat when its control channel lives; false when it does not, or once the
    // control port was let go.
    bool KeepApplicationAlive(int64_t application);
    // The runtime stops, and its control port, whose sessions have ended, goes before this one:
    // from now on no ping reaches it (none is answered). Returns once no ping is using it.
    void LetGoOfControlPort();

protected:
    CZovKVTThreadChannel* NewChannel() override;

private:
    // Shared while a ping uses the control port, exclusive to let go of it. Taken before the
    // heartbeat timer map's lock and the control manager's session lock.
    std::shared_mutex m_controlUse;
    bool m_controlLetGo = false;  // under m_controlUse
};
