#pragma once
// A ping connection: a session of its own on a thread of its own. Its client names its
// application's session (606) and then pings; each ping restarts the heartbeat timers of the
// application's control session and of this ping session and is answered with a pong. The ping
// session ends on SocketClose (605), when its own heartbeat expires, when the client closes, or
// when no 606 came within the session start time-out.

#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadChannel.h>

#include <atomic>

class CZovKVTPingChannel : public CZovKVTThreadChannel {
public:
    explicit CZovKVTPingChannel(Zov::KVT::Communication::ISocketFactory* factory);
    ~CZovKVTPingChannel() override;

    // 606: the application's session; answered with a bare 602.
    bool OnDataSessionStartExMessage(const DataSessionStartExMessage& message) override;
    // 600 to 603 do not move a ping connection: ignored.
    bool OnSessionStart(int64_t session, int64_t value) override;
    void OnPing(const PingMessage& message) override;
    // 605: answered; after kSocketClosePause the ping session ends.
    void fn_OnSocketCloseMessage() override;
    void OnClose(int error) override;
    void RemoveApplication() override;

    int64_t GetApplicationSession() const { return m_applicationSession.load(); }

protected:
    void OnOwnSocketAttached() override;
    void OnChannelTimer(uint32_t timerId) override;

private:
    void EndPingSession();

    static constexpr uint32_t kSessionStartTimer = 1;
    std::atomic<int64_t> m_applicationSession{0};
    std::atomic<bool> m_named{false};
};
