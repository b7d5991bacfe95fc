#pragma once
// The thread of a thread channel as the other threads see it: its id for posting, whether it
// still serves messages, and the events of its start and end. Shared by the channel, the
// connections it serves and the manager that started it, so it outlives the channel object
// (which the thread destroys as it ends).
//
// A message posted while the thread serves is always handled: the thread stops serving only
// once its queue is empty, under the same lock that posting takes.

#include <Zov/Platform/Event.h>
#include <Zov/Platform/ThreadMessage.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CZovKVTChannelThreadState {
public:
    CZovKVTChannelThreadState() = default;
    // Joins the thread when it has ended; a thread still running (or this being its own last
    // reference) is detached instead.
    ~CZovKVTChannelThreadState();
    CZovKVTChannelThreadState(const CZovKVTChannelThreadState&) = delete;
    CZovKVTChannelThreadState& operator=(const CZovKVTChannelThreadState&) = delete;

    Zov::Platform::ThreadId Id() const;
    bool IsCurrentThread() const;
    // Whether the thread still handles messages (it may already have been asked to quit).
    bool IsServing() const;
    // Posts unless the thread has stopped serving; false then or when the post failed.
    bool Post(Zov::Platform::MessageId message, Zov::Platform::WParam wParam, Zov::Platform::LParam lParam);
    // Asks the thread to leave its message loop (at once when it starts, if it has not yet).
    bool Quit();

    bool WaitStarted(std::chrono::milliseconds timeout) { return m_started.Wait(timeout); }
    // Once the thread has set its end event it is also joined (unless this is that thread), so
    // that it has left the runtime's code when this answers true: the host may unload the
    // library right after a stop.
    bool WaitEnded(std::chrono::milliseconds timeout);
    bool HasEnded() const { return m_ended.IsSet(); }
    // Keeps `owner` until this object goes, that is until the thread has ended and no one looks
    // at it any more: what a thread that outlived its stop still uses is freed after it.
    void KeepAlive(std::shared_ptr<void> owner);

    // --- Used by the thread itself ---
    void SetThread(std::thread thread);
    void MarkStarted(Zov::Platform::ThreadId id);
    // Handles what is still queued, then stops serving (see the class comment).
    void FinishServing(Zov::Platform::MessageLoop& loop);
    void MarkEnded() { m_ended.Set(); }

private:
    // Declared first, so freed last.
    std::vector<std::shared_ptr<void>> m_keptAlive;  // under m_lock
    mutable std::mutex m_lock;
    Zov::Platform::ThreadId m_id = 0;
    bool m_serving = false;
    bool m_quitOnStart = false;  // Quit came before the thread ran its loop
    std::thread m_thread;  // under m_lock
    Zov::Platform::Event m_started{Zov::Platform::Event::ResetMode::Manual};
    Zov::Platform::Event m_ended{Zov::Platform::Event::ResetMode::Manual};
};
