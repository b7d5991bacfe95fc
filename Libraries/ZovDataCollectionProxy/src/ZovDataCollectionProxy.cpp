// The runtime thread of the in-process host: it owns the runtime object (its memory listeners
// notify the thread that made them) and serves the start and stop requests posted to it.
#include <Zov/DataCollectionProxy/ZovDataCollectionProxy.h>

#include "ProxyTesting.h"

#include <Zov/KVTDataCollection/Runtime/ZovKVTMain.h>

#include <Zov/Platform/Event.h>
#include <Zov/Platform/ProcessExit.h>
#include <Zov/Platform/Text.h>
#include <Zov/Platform/ThreadHelpers.h>
#include <Zov/Platform/ThreadMessage.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

using namespace Zov::Platform;
using namespace std::chrono_literals;

namespace {

using Zov::DataCollectionProxy::Testing::ThreadPoint;

constexpr MessageId kStartRequest = 1524;
constexpr MessageId kStopRequest = 1525;
// After a new runtime thread started, and after a stop, the caller rests this long.
constexpr auto kSettle = 50ms;

// The waits and the thread hook (tests change them, ProxyTesting.h).
struct Timing {
    std::mutex lock;
    std::chrono::milliseconds threadStart = 20000ms;
    std::chrono::milliseconds answer = 30000ms;
    std::chrono::milliseconds threadEnd = 30000ms;
    std::function<void(ThreadPoint)> hook;
};

// First made on the runtime thread, after the exit hook was added, yet read by the hook and by the
// runtime thread while the process exits: it outlives the process's exit, and goes when the
// library is unloaded.
Zov::Platform::ProcessObject<Timing> gTiming;
Timing& TheTiming() { return *gTiming; }

std::chrono::milliseconds ThreadStartWait() {
    std::lock_guard guard(TheTiming().lock);
    return TheTiming().threadStart;
}

std::chrono::milliseconds AnswerWait() {
    std::lock_guard guard(TheTiming().lock);
    return TheTiming().answer;
}

std::chrono::milliseconds ThreadEndWait() {
    std::lock_guard guard(TheTiming().lock);
    return TheTiming().threadEnd;
}

void AtThreadPoint(ThreadPoint point) {
    std::function<void(ThreadPoint)> hook;
    {
        std::lock_guard guard(TheTiming().lock);
        hook = TheTiming().hook;
    }
    if (hook) hook(point);
}

class CKvtMainThread {
public:
    CKvtMainThread() : m_thread(&CKvtMainThread::Run, this) {}
    // Only once the thread has ended (End returned true).
    ~CKvtMainThread() {
        if (m_thread.joinable()) m_thread.join();
    }

    bool WaitStarted() { return m_started.Wait(ThreadStartWait()); }

    // Posts a request and waits for its answer; ZOV_KVTCLIENT_NO_ANSWER when none came in time (a
    // request to a thread not ready yet is lost: the wait runs its full time).
    int Request(MessageId message, int basePort, int customerId, std::u16string version, int idleTime) {
        {
            std::lock_guard guard(m_lock);
            m_basePort = basePort;
            m_customerId = customerId;
            m_version = std::move(version);
            m_idleTime = idleTime;
            m_result = ZOV_KVTCLIENT_NO_ANSWER;
        }
        (void)PostThreadMessage(m_id.load(), message, 0, 0);
        if (!m_reply.Wait(AnswerWait())) return ZOV_KVTCLIENT_NO_ANSWER;
        std::lock_guard guard(m_lock);
        return m_result;
    }

    // Ends the thread (the runtime object is destroyed on it); false when it did not end in time.
    bool End() {
        PostQuitMessage(m_id.load(), 0);
        return m_ended.Wait(ThreadEndWait());
    }

    bool Ended() { return m_ended.Wait(0ms); }
    bool IsCurrentThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    void Run() {
        SetCurrentThreadName("kvt-inprocess");
        AtThreadPoint(ThreadPoint::Starting);
        {
            MessageLoop loop;
            std::unique_ptr<CZovKVTMainNoSock> runtime(new (std::nothrow) CZovKVTMainNoSock);
            loop.OnMessage(kStartRequest, [&](const Message&) {
                int basePort, customerId, idleTime;
                std::u16string version;
                {
                    std::lock_guard guard(m_lock);
                    basePort = m_basePort;
                    customerId = m_customerId;
                    version = m_version;
                    idleTime = m_idleTime;
                }
                const int result = runtime ? int(runtime->fn_StartDataCollection(unsigned(basePort), customerId,
                                                                                  version, idleTime))
                                           : ZOV_KVTCLIENT_START_FAILED;
                Answer(result);
                return LResult(0);
            });
            loop.OnMessage(kStopRequest, [&](const Message&) {
                const int result = runtime ? runtime->fn_StopDataCollection() : 0;
                AtThreadPoint(ThreadPoint::Stopped);
                Answer(result);
                return LResult(0);
            });
            m_id.store(loop.Id());
            m_started.Set();
            AtThreadPoint(ThreadPoint::Serving);
            loop.Run();
            AtThreadPoint(ThreadPoint::Ending);
            runtime.reset();
        }
        m_ended.Set();
    }

    void Answer(int result) {
        {
            std::lock_guard guard(m_lock);
            m_result = result;
        }
        m_reply.Set();
    }

    std::mutex m_lock;
    int m_basePort = 0;
    int m_customerId = 0;
    std::u16string m_version;
    int m_idleTime = -1;
    int m_result = ZOV_KVTCLIENT_NO_ANSWER;
    std::atomic<ThreadId> m_id{0};
    Event m_started{Event::ResetMode::Manual};
    Event m_reply{Event::ResetMode::Auto};
    Event m_ended{Event::ResetMode::Manual};
    std::thread m_thread;  // last: starts once the members above exist
};

// The calls may come from several threads of the host; one at a time touches the thread.
// Lock order: a caller's own lock (the client's start lock, the Java bridge's) before this one;
// this one before a runtime thread's m_lock, the timing lock and the exit hooks' lock (the first
// start adds the hook under it). The exit hook takes it with a time limit.
std::timed_mutex g_callLock;
std::unique_ptr<CKvtMainThread> g_thread;
// Runtime threads that did not end in time: each keeps its object, which must outlive it.
std::vector<std::unique_ptr<CKvtMainThread>>& Abandoned() {
    static auto* abandoned = new std::vector<std::unique_ptr<CKvtMainThread>>;
    return *abandoned;
}

// The process exits while the runtime runs (its host called exit() with sessions open, or a Java
// VM ends): the runtime is stopped as by fn_ZovKVTClient_Stop, before the static objects that it
// and its threads use go, so its sessions end and let go of what they hold beyond the process
// (bus places, named events). When it cannot be stopped in time (a start or stop under way that
// does not end, a runtime thread that does not end, one left running by an earlier stop), the
// process ends at once with its status after the hooks: the static objects would go under
// running threads.
void StopAtExit() {
    std::unique_lock guard(g_callLock, std::defer_lock);
    // Until a time of the system clock: that wait of a mutex is one the thread checker follows.
    if (!guard.try_lock_until(std::chrono::system_clock::now() + ThreadStartWait() + AnswerWait() + ThreadEndWait()))
        return Zov::Platform::EndProcessAfterTheHooks();
    if (g_thread) {
        if (g_thread->IsCurrentThread()) return Zov::Platform::EndProcessAfterTheHooks();  // cannot wait for itself
        (void)g_thread->Request(kStopRequest, 0, 0, {}, -1);
        if (!g_thread->End()) {
            Abandoned().push_back(std::move(g_thread));
            return Zov::Platform::EndProcessAfterTheHooks();
        }
        g_thread.reset();
    }
    // Those that have ended since are joined.
    auto& abandoned = Abandoned();
    while (!abandoned.empty()) {
        if (!abandoned.back()->Ended()) return Zov::Platform::EndProcessAfterTheHooks();
        abandoned.pop_back();
    }
}

// Registered with the first start, for as long as the library is loaded.
Zov::Platform::ExitHook g_stopAtExit;

std::u16string FromWide(const wchar_t* text) { return text ? WideToUtf16(text) : std::u16string(); }

}  // namespace

extern "C" int fn_ZovKVTClient_Start(int basePort, int customerId, const wchar_t* version, int idleTime) {
    std::lock_guard guard(g_callLock);
    // No runtime starts while the process exits.
    if (Zov::Platform::ProcessExiting()) return ZOV_KVTCLIENT_ALREADY_STARTED;
    if (!g_stopAtExit) g_stopAtExit = Zov::Platform::ExitHook(StopAtExit);
    if (!g_thread) {
        try {
            g_thread = std::make_unique<CKvtMainThread>();
        } catch (const std::exception&) {
            return ZOV_KVTCLIENT_ALREADY_STARTED;
        }
        // A thread not ready in time is the runtime thread all the same: the start request still goes to it.
        (void)g_thread->WaitStarted();
        std::this_thread::sleep_for(kSettle);
    }
    return g_thread->Request(kStartRequest, basePort, customerId, FromWide(version), idleTime);
}

extern "C" int fn_ZovKVTClient_Stop() {
    std::lock_guard guard(g_callLock);
    if (!g_thread) return ZOV_KVTCLIENT_ALREADY_STARTED;
    const int result = g_thread->Request(kStopRequest, 0, 0, {}, -1);
    if (g_thread->End())
        g_thread.reset();
    else
        Abandoned().push_back(std::move(g_thread));
    std::this_thread::sleep_for(kSettle);
    return result;
}

namespace Zov::DataCollectionProxy::Testing {

void SetThreadHook(std::function<void(ThreadPoint)> hook) {
    std::lock_guard guard(TheTiming().lock);
    TheTiming().hook = std::move(hook);
}

void SetWaits(std::chrono::milliseconds threadStart, std::chrono::milliseconds answer,
              std::chrono::milliseconds threadEnd) {
    std::lock_guard guard(TheTiming().lock);
    TheTiming().threadStart = threadStart;
    TheTiming().answer = answer;
    TheTiming().threadEnd = threadEnd;
}

}  // namespace Zov::DataCollectionProxy::Testing

extern "C" Zov::Socket::CMemSocket* fn_ZovKVTClient_CreateSocket() { return new (std::nothrow) Zov::Socket::CMemSocket; }
