#pragma once
// Manager of the error port (base port + 1): sends the error reports of a session on the
// session's error connection. Reports made before that connection is in place wait (at most
// kMaxPendingPerSession per session, the oldest dropped first) and are sent right after its
// session start; they are discarded when the session ends.

#include <Zov/KVTDataCollection/Runtime/ZovKVTSessionConnectionManager.h>

#include <deque>

class CZovKVTErrorCommunication;

class CZovKVTErrorConnectionManager : public CZovKVTSessionConnectionManager {
public:
    static constexpr size_t kMaxPendingPerSession = 64;

    struct PendingError {
        int64_t session;
        int64_t errorType;
        int64_t errorCode;
    };

    using CZovKVTSessionConnectionManager::CZovKVTSessionConnectionManager;
    ~CZovKVTErrorConnectionManager() override;

    CZovKVTCommBase* CreateConnection() override;
    bool RemoveSession(int64_t session) override;
    // Sends 400 on the session's error connection, or keeps it until that connection is ready;
    // 1 when kept, else what the connection's send returned.
    virtual int SendError(int64_t session, int64_t errorType, int64_t errorCode);
    // The connection has sent its session start answer: pending reports go out now.
    void OnConnectionReady(CZovKVTErrorCommunication* connection);
    size_t GetPendingCount();

private:
    std::deque<PendingError> m_pending;  // under the session lock
};
