#pragma once
// An error connection: carries the error reports (400) of its session to the client. Reports
// come from any thread of the session; the send lock keeps each message in one piece.

#include <Zov/KVTDataCollection/Runtime/ZovKVTCommBase.h>

#include <atomic>
#include <mutex>

class CZovKVTErrorCommunication : public CZovKVTCommBase {
public:
    using CZovKVTCommBase::CZovKVTCommBase;
    ~CZovKVTErrorCommunication() override;

    // Sends 400 with the type and code; 0.
    virtual int SendError(int64_t errorType, int64_t errorCode);
    // 900: restarts the session's control heartbeat and answers 901.
    void OnPing(const PingMessage& message) override;
    void OnSessionJoined() override;

    // Set by the manager once the session start was answered: reports may go out directly.
    bool IsReady() const { return m_ready.load(); }
    void SetReady() { m_ready.store(true); }

protected:
    // A client sends nothing after its session start here, so ending its sending side is natural
    // while it still reads: every later report of its session is owed to it. The connection
    // stays in its session until the session ends or a report cannot be written to it.
    bool AnswersOwed() override { return true; }
    // A report could not be written to a client that had ended its sending side.
    void OnServingThreadPoke() override { LeaveOnceAnswered(); }

private:
    std::mutex m_sendLock;
    std::atomic<bool> m_ready{false};
};
