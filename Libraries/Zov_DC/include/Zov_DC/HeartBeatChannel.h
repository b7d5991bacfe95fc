#pragma once
// The heartbeat of one connection to the runtime: a second connection, on the runtime's ping
// port, whose thread sends a Ping every interval and tells the registered fail handlers when one
// is not answered in time. The runtime re-arms its timer for the client at every Ping it answers.
//
// The thread works on a state block it shares with the object, never on the object itself, so
// a handler may let go of the last reference to the heartbeat from inside its notification.
// Otherwise the object stops and joins its thread before it goes.

#include <Zov_DC/Error.h>
#include <Zov_DC/Interfaces.h>

#include <Zov_DC/Client/CommunicationChannel.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace Zov::DC {

// Told on the heartbeat thread when a Ping went unanswered. The heartbeat holds a counted
// reference to each registered handler; a handler removes itself when it lets go of the
// heartbeat. A handler must not wait for the heartbeat's thread (hand long work to another
// thread); it may call Disconnect or Stop, which then do not wait for the calling thread.
struct IHeartBeatFailHandler : IUnknown {
    virtual void OnHeartBeatFail() = 0;
};

struct IHeartBeatChannel : IDispatch {
    using Base = IDispatch;
    static constexpr IID iid = MakeGuid("0942249D-7B6A-4988-8019-8A1E39F545CB");
    static const DispTable& DispatchTable();
};

class IHeartBeatChannelImpl : public DcObjectRoot, public IHeartBeatChannel {
  public:
    using DefaultInterface = IHeartBeatChannel;
    static constexpr int kPingTimeoutSeconds = 10;
    static constexpr std::chrono::milliseconds kPingInterval{1000};
    // Where the heartbeat reads its switch: DisableHeartbeat = 1 sends no Ping.
    static constexpr const char* kHeartbeatKey = "SOFTWARE\\JavaSoft\\Prefs\\Brennack\\kvt";
    static constexpr const char* kDisableHeartbeatValue = "DisableHeartbeat";

    IHeartBeatChannelImpl();
    virtual ~IHeartBeatChannelImpl();

    // Connects to the ping port and joins the session, then starts the thread. A failure leaves
    // a new error object in *ppError ("Connect" 0, "SessionStart" 600 or 606, or the protocol
    // error) and returns S_OK; the heartbeat is then not started.
    virtual HRESULT ConnectToRuntime(const std::u16string& host, unsigned port, int64_t session, IError** ppError);
    // Ends the thread first, then says goodbye (605) and closes, so the thread never uses the
    // connection while it closes. Nothing is sent when not connected.
    virtual HRESULT Disconnect();
    virtual HRESULT Start();
    // Waits for the thread unless called on it.
    virtual HRESULT Stop();
    // Returns once no fail notification is under way.
    virtual void SyncNotification(bool flag);
    virtual void AddFailHandler(IHeartBeatFailHandler* handler);
    virtual void RemoveFailHandler(IHeartBeatFailHandler* handler);

    // Set before ConnectToRuntime: the kind of socket (TCP or in-process) and, for tests and
    // special set-ups, the round interval and the Ping's time-out in whole seconds.
    void UseSocketFactory(Zov::DC::ISocketFactory* factory);
    void SetTimings(std::chrono::milliseconds interval, int pingTimeoutSeconds);

    bool IsConnected() const;
    bool IsRunning() const;
    // Rounds the thread has run and Pings answered since the object was made.
    uint64_t GetRoundCount() const;
    uint64_t GetAnsweredPingCount() const;

  private:
    struct State;
    struct Run;
    static void HeartBeatLoop(std::shared_ptr<State> state, std::shared_ptr<Run> run);
    void StopLocked();
    void DisconnectLocked();

    std::shared_ptr<State> m_state;
};

class CHeartBeatChannel : public IHeartBeatChannelImpl {
  public:
    // Out of line: the class's virtual table is then made in one translation unit only.
    ~CHeartBeatChannel() override;
    ZOV_COM_DISPATCH_METHODS(IHeartBeatChannel)
};

// A new heartbeat with one reference for the caller (null when memory is short).
CHeartBeatChannel* CreateHeartBeatChannelObject();

}  // namespace Zov::DC
