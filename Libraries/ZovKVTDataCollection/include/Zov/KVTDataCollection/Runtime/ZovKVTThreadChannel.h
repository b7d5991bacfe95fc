#pragma once
// A connection with a thread of its own (control and ping connections). Its own socket and the
// sockets of the other ports' connections of its session are attached to that thread, so that
// their notifications, message handlers and timers run there. The thread owns the channel object
// once it runs and destroys it when it ends (Stop).

#include <Zov/KVTDataCollection/Runtime/ZovKVTChannelThreadState.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTCommBase.h>

#include <Zov/Platform/ThreadMessage.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

class CZovKVTThreadChannel : public CZovKVTCommBase {
public:
    // Thread messages of the channel thread.
    static constexpr Zov::Platform::MessageId WM_SOCKET_ATTACH = 0x40F;   // wParam connection, lParam handle
    static constexpr Zov::Platform::MessageId WM_SOCKET_STARTUP = 0x410;  // sets the startup event
    static constexpr Zov::Platform::MessageId WM_DESTROY_CONNECTION = 0x411;  // wParam connection
    // wParam a std::weak_ptr<CZovKVTCommBase*> made with new (the handler deletes it).
    static constexpr Zov::Platform::MessageId WM_POKE_CONNECTION = 0x412;

    // How long WaitForStartup waits for the thread (Stop with wait: ZovKVTRuntime::GetChannelStopTimeout).
    static constexpr std::chrono::milliseconds kStartupTimeout{5000};

    explicit CZovKVTThreadChannel(Zov::KVT::Communication::ISocketFactory* factory);
    ~CZovKVTThreadChannel() override;

    // Starts the thread, which owns the object from then on. Null when the thread could not be
    // started (the caller still owns the object then).
    std::shared_ptr<CZovKVTChannelThreadState> StartThread();
    // Waits until the thread runs its message loop; false after the time-out.
    bool WaitForStartup();

    // Moves the connection's socket onto this thread, where the connection then sends the bare
    // 602. False when the thread no longer takes sockets or could not be reached; the socket is
    // then closed (the caller destroys the connection).
    virtual bool Attach(CZovKVTCommBase* connection);
    // A thread channel is a session of its own from its accept: a client's session start must not
    // move it onto another session's thread. Ignored (no answer).
    bool OnSessionStart(int64_t session, int64_t value) override;
    using CZovKVTCommBase::Attach;
    // The channel's own connection closes at once when its client ends it (the control and ping
    // channels end their sessions with it).
    void OnClose(int error) override;
    // Ends the thread, which destroys this object. With wait, returns once that happened (false
    // when the time-out passed first); never called with wait on the channel's own thread.
    virtual bool Stop(bool wait);
    // The session's heartbeat expired.
    virtual void RemoveApplication() {}
    bool GetIsThreadAlive() const;
    // The window that carries the session's heartbeat timer: set when the channel's own socket is
    // handed to its thread (before the session is filed, so every ping of the session finds it),
    // and only for TCP sockets (in-process sessions have no heartbeat). 0 otherwise.
    Zov::Platform::WindowHandle GetSocketWindow() const { return m_socketWindow.load(); }
    // The heartbeat timer's id on that window (unique in the process).
    uint32_t GetTimerId() const { return m_timerId; }

    const std::shared_ptr<CZovKVTChannelThreadState>& GetThreadState() const { return m_thread; }
    // Cleared when the channel ends its session for good: no further sockets are taken.
    void SetAccepting(bool accepting) { m_accepting.store(accepting); }
    bool IsAccepting() const { return m_accepting.load(); }

protected:
    // On the channel's thread, before and after its message loop.
    virtual void OnThreadStart() {}
    virtual void OnThreadEnd() {}
    // On the channel's thread once its own socket is attached (after the bare 602).
    virtual void OnOwnSocketAttached() {}
    // A timer of the channel's window other than the heartbeat fired.
    virtual void OnChannelTimer(uint32_t /*timerId*/) {}
    // Sets a timer on the channel's window (any thread).
    bool SetChannelTimer(uint32_t timerId, std::chrono::milliseconds interval);
    bool KillChannelTimer(uint32_t timerId);

private:
    static void ThreadMain(CZovKVTThreadChannel* self, std::shared_ptr<CZovKVTChannelThreadState> state);
    void OnSocketAttach(CZovKVTCommBase* connection, unsigned int handle);
    void OnWindowTimer(uint32_t timerId);

    std::shared_ptr<CZovKVTChannelThreadState> m_thread;
    std::atomic<bool> m_accepting{true};
    std::atomic<Zov::Platform::WindowHandle> m_channelWindow{0};  // the thread's timer window
    std::atomic<Zov::Platform::WindowHandle> m_socketWindow{0};
    const uint32_t m_timerId;
};
