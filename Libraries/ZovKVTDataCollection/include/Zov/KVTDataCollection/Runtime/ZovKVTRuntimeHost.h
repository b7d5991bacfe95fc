#pragma once
// What the runtime needs of the process that hosts it, and the few tunables of its session
// server: the host's window (which receives the idle-time message), the heartbeat interval and
// the time a new connection has to name its session.

#include <Zov/Platform/ThreadMessage.h>

#include <chrono>
#include <cstdint>

namespace ZovKVTRuntime {

// Posted to the host window with wParam = the idle time in ms whenever the runtime may have
// become idle (at start and when a control session ends); the launcher arms its idle timer.
inline constexpr Zov::Platform::MessageId WM_SET_IDLE_TIMER = 0x600;

// The host's window (0: none, nothing is posted). Any thread may set or read it.
void SetHostWindow(Zov::Platform::WindowHandle window);
Zov::Platform::WindowHandle GetHostWindow();

// A session without a ping for this long is removed (default 10 s).
void SetHeartbeatInterval(std::chrono::milliseconds interval);
std::chrono::milliseconds GetHeartbeatInterval();

// A connection that has not started or joined a session this long after its accept is closed
// (default 30 s).
void SetSessionStartTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds GetSessionStartTimeout();

// How long a stop waits for each channel thread to end (by default kDefaultChannelStopTimeout). A
// thread still running a long service after that is left to finish it: what it uses stays until it
// has ended.
inline constexpr std::chrono::milliseconds kDefaultChannelStopTimeout{30000};
void SetChannelStopTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds GetChannelStopTimeout();

// The most responses one response buffer of a logical channel keeps (by default
// kDefaultResponseBufferLimit). A request's count sizes its buffer up to this limit only: a run
// repeated 2^32 times, or until a 110, would otherwise keep every response it ever got.
inline constexpr uint32_t kDefaultResponseBufferLimit = 100000;
void SetResponseBufferLimit(uint32_t limit);
uint32_t GetResponseBufferLimit();

// A new session id: 64 bits from the system's cryptographic random source, never 0 or -1 (the
// "no session" values of the protocol). Throws std::system_error when the source fails.
int64_t NewSessionId();

}  // namespace ZovKVTRuntime
