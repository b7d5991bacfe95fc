#pragma once
// A connection of the data port. Service requests (100 with 109 or 101 units) go into the
// channel's service queue; its service thread takes them one after the other, builds each
// request from the session's project, executes it through the channel's own engine service and
// keeps the converted responses in one response buffer per service id, from which they are
// delivered as StdResponse (200) messages followed by EndResponse (201). Failures are answered
// with Error (400) on this connection (extended sessions) or reported on the error port. Each
// 400 of an execution answers one delivery of its service in the delivery's place (counted per
// service), so that every request that delivers gets one whole answer: a run that ends with a
// delivery sends the 400 of its first failure only, and each failure of a run that keeps its
// responses answers one fetch of them, the responses staying for the next.
//
// Requests with a repeat count other than 1 are run repeatedly at their interval until the
// count is used up or a ServiceStopCyclic (110) clears the channel; the interval follows the
// last execution of a counted run as well, and its delivery comes after it. A run that only a
// 110 ends also ends, as a 110 would end it, once its client has ended its sending (it could
// never send that 110); the channel then leaves its session when nothing else is owed. A channel of
// priority 5 pauses every channel of priority below 4 of the data port around each of its
// executions.
//
// Threads: the socket's serving thread runs the message handlers and immediate deliveries; the
// service thread runs executions and the deliveries that follow them. Neither waits for the
// other without a way out: commands (110, stop) wake the service thread's waits between
// executions and are carried out once the current execution has finished (its waits for the bus
// all have time-outs, as have those of another channel's execution whose shared result it may
// wait for) and, for a 110 on a paused run, once a channel of priority 5 resumes it after its
// own execution; the serving thread waits for the service thread only for that, to end it or
// for a 110's clear, and the service thread never waits for the serving thread.

#include <Zov/KVTDataCollection/Runtime/ZovKVTChannelDataPort.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTCommBase.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTResponseBuffers.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CZovKVTService;
class CZovKVTError;
class IZovKVTMain;

class CZovKVTLogicalChannel : public CZovKVTCommBase {
public:
    // Channels of this priority or more are not paused by SuspendAllChannels.
    static constexpr unsigned int kUnpausedPriority = 4;
    // A channel of this priority pauses the others around each of its executions.
    static constexpr unsigned int kSuspendingPriority = 5;
    // Requests waiting in the queue at most, and their data bytes at most (a single request is
    // always taken); a unit beyond either is refused with an error.
    static constexpr size_t kMaxQueuedRequests = 1024;
    static constexpr size_t kMaxQueuedBytes = 64u * 1024u * 1024u;
    // Endless runs at priority 0 without a count keep this many responses. No buffer keeps more
    // than ZovKVTRuntime::GetResponseBufferLimit(), whatever the request's count.
    static constexpr uint32_t kEndlessBufferCapacity = 100000;
    // How long a reset waits for the service thread to carry out its clear.
    static constexpr std::chrono::milliseconds kCommandTimeout{10000};
    // Pause between the lookups of a service that the ODX files do not (yet) hold.
    static constexpr std::chrono::milliseconds kLookupRetryPause{500};
    // Error text of a refused request (the code is the engine's system error).
    static constexpr const char16_t* kQueueFullText = u"Service queue of the channel is full";
    // Error text of a request refused because the channel's service thread could not start.
    static constexpr const char16_t* kNoServiceThreadText = u"The channel's service thread could not be started";

    // Request flags (StdServiceExMessage::flags).
    static constexpr int64_t kFlagExecuteDeliver = 0x04;
    static constexpr int64_t kFlagExecute = 0x08;
    static constexpr int64_t kFlagDeliver = 0x10;
    static constexpr int64_t kFlagCache = 0x20;
    static constexpr int64_t kOverwriteMask = 0x64;
    static constexpr int64_t kFlagSecondBytes = 0x80;

    explicit CZovKVTLogicalChannel(Zov::KVT::Communication::ISocketFactory* factory);
    // As above, for a host that makes its channels itself and tells them the runtime object
    // (GetMain). The channel reaches the runtime through its connection manager all the same;
    // `id` has no use.
    CZovKVTLogicalChannel(IZovKVTMain* main, unsigned long id, Zov::KVT::Communication::ISocketFactory* factory);
    // As the first, with the pass-through library looked for in `passThruFolder` first.
    CZovKVTLogicalChannel(Zov::KVT::Communication::ISocketFactory* factory, std::filesystem::path passThruFolder);
    ~CZovKVTLogicalChannel() override;

    // 100: queues (0x04, 0x08) and delivers at once (0x10) unit by unit. Before the session start
    // nothing is queued: a request to execute is answered at once as a failed execution.
    void fn_OnServiceCountMessage(ServiceCountMessage message) override;
    // 605: answers 605 and, after kSocketClosePause, leaves the session, or the accepted list
    // before its session start (the channel is destroyed).
    void fn_OnSocketCloseMessage() override;
    // 110: empties the queue and stops the current run; once the service thread has cleared the
    // response buffers (after its current execution, and for a paused run after the next resume),
    // the 110 is echoed and the next message read.
    void OnServiceStopCyclicMessage(const ServiceStopCyclicMessage& message) override;
    // 607: the channel survives page changes.
    void OnChannelStayOpen(const ChannelStayOpenMessage& message) override;

    // The runtime object a host gave at construction; null for channels of the data port's manager.
    IZovKVTMain* GetMain() const { return m_main; }

    void fn_SetPriority(unsigned long priority) { SetChannelPriority(static_cast<unsigned int>(priority)); }
    virtual void SetChannelPriority(unsigned int priority);
    unsigned int GetChannelPriority() const { return m_priority.load(); }
    bool GetStayOpen() const { return m_stayOpen.load(); }
    // Whether the engine decodes text tables into their mapping texts (message 152).
    // The text-table mapping switch of message 152, used by every execution of the channel.
    bool GetTexttableMapping() const;


    // Pause and resume repeating runs between executions (nested; a channel of priority 4 or
    // more is not held by a pause).
    virtual void fn_SuspendServiceThread();
    virtual void fn_ResumeServiceThread();
    bool IsSuspended() const;
    // True while a pause holds the run between two of its executions (a suspend that comes
    // during an execution or the interval after it holds the run only after its next execution).
    bool IsHeldByPause() const;

    // Starts the service thread when none runs (the first request does); false when it cannot.
    bool fn_StartServiceThread();
    // Ends the service thread after its current execution (a single execution is delivered
    // first; queued requests do not start).
    void fn_StopServiceThread();
    // Empties queue and buffers, disconnects, closes the engine's protocol channel and starts a
    // fresh service thread. False when the service thread did not carry out the clear in time.
    bool fn_ResetLogicalChannel();

    size_t GetQueuedCount() const;
    // True while the service thread has a request in hand: taken from the queue, not yet done.
    bool IsWorking() const;
    // Engine executions started so far, and whether one is running now.
    uint64_t GetExecutionCount() const { return m_executions.load(); }
    bool IsEngineRunning() const { return m_engineRunning.load(); }
    // Responses buffered for the service id, and the capacity of its buffer (0 without one).
    uint32_t GetBufferedCount(int64_t serviceId) const { return m_responseBuffers.GetCount(serviceId); }
    uint32_t GetBufferCapacity(int64_t serviceId) const { return m_responseBuffers.GetCapacity(serviceId); }

protected:
    // The socket is on its serving thread: the channel is an ordinary one until 607 says otherwise.
    void Attach() override;
    // A worker or the service thread has finished work for a client that has ended its sending.
    void OnServingThreadPoke() override;
    // The client's end (see CZovKVTCommBase::OnClose): what it asked is still run and answered,
    // but an endless run (one that only a 110 ends) ends as a 110 would end it, at once, and so
    // does each one taken from the queue afterwards. Recorded under the state lock.
    void MarkClientEnded() override;
    // Whether a request, a clear, a 703 or 150, or bytes of an answer are still to go out.
    bool AnswersOwed() override;
    // Closes the socket under the send lock, clears the running work and leaves the session. A
    // reset client's run only keeps the bus busy.
    void DropConnection() override;
    // Leaves the session as the base does, keeping the session's heartbeat while the channel
    // waits for its current execution.
    void LeaveSession() override;

    // 700 to 704, 150 and 152: the channel's data-port messages.
    void OnOdxStructureMessage(const OdxStructureMessage& message) override;
    void OnRequestOdxStructureMessage(const RequestOdxStructureMessage& message) override;
    void OnSuggestOdxStructureMessage(SuggestOdxStructureMessage& message) override;
    void OnQueryEcuVariant(const QueryEcuVariantMessage& message) override;
    void OnGenerateTexttableMapping(const GenerateTexttableMappingMessage& message) override;

private:
    enum class Command { None, Stop, Clear };
    enum class RunEnd { Continue, Cleared, Stopped, ClientEnded };

    void Init();
    // Answers a request to execute of a connection that has not joined a session yet.
    void AnswerWithoutSession(const StdServiceExMessage& unit);
    // Whether the run of the request would end by itself (else only a 110 or a stop ends it).
    static bool RunEndsByItself(const StdServiceExMessage& request, unsigned int priority);
    // Service thread.
    void th_ServiceThread();
    // Runs one request by the run table; false when the thread is to end.
    bool RunRequest(StdServiceExMessage& request);
    // Waits after each execution of a repeating run, its last one included (pause, then
    // interval), and answers what ended the wait; an endless run's wait also ends with its
    // client's end.
    RunEnd AfterExecution(uint32_t interval, bool endless);
    // Ends a run as a clear ends it, for a 110 and for a client that has ended its sending: the
    // buffers, then the delivery of a run that ends with one, then the 400s' skip marks.
    void EndRunAsCleared(const StdServiceExMessage* deliveringRun);
    // Carries out a pending clear on the service thread (EndRunAsCleared, then the
    // acknowledgement); nothing when a stop took the clear's place.
    void DoClear(const StdServiceExMessage* deliveringRun);
    // Under the state lock, with the service thread running: drops the queued requests and asks
    // the thread to clear (a pending stop stays a stop).
    void ClearQueueLocked();
    // Under the state lock: asks the service thread to clear, unless a command is pending.
    void AskClearLocked();
    bool PausedLocked() const;
    void SendCommand(Command command);

    // One execution (under the execute lock).
    void fn_ExecuteService(StdServiceExMessage& request);
    // Delivery of the buffered responses of the request's service id.
    void fn_GetResponse(const StdServiceExMessage& request);
    // Reports an error: a 400 here (extended sessions; true), else on the error port. With skip
    // the 400 answers the next delivery of the service id in its place, which is not sent.
    bool ReportError(const CZovKVTError& error, int64_t serviceId, bool skip);
    // Reports a failed execution of the current run (service thread).
    void ReportExecutionError(const CZovKVTError& error, int64_t serviceId);
    void SendToErrorPort(const CZovKVTError& error);

    void fn_CreateNewRingBuffer(int64_t serviceId, uint32_t capacity, enumBufferMode mode);
    void fn_DestroyRingBuffers();
    void fn_ResetConnection();

    IZovKVTMain* const m_main = nullptr;  // not owned
    std::atomic<unsigned int> m_priority{2};
    std::atomic<bool> m_stayOpen{true};
    std::unique_ptr<CZovKVTService> m_service;  // used by the service thread only
    bool m_runDelivers = false;  // the current run ends with a delivery (service thread only)
    bool m_runAnswered = false;  // a 400 of the current run went out (service thread only)
    std::atomic<uint64_t> m_executions{0};
    std::atomic<bool> m_engineRunning{false};

    // Queue, command word, pause and the service thread's wake-ups.
    mutable std::mutex m_stateLock;
    std::condition_variable m_wake;  // queue, command, resume
    std::condition_variable m_ack;   // a command was carried out
    std::deque<StdServiceExMessage> m_queue;
    size_t m_queuedBytes = 0;  // data bytes of the queued requests
    Command m_command = Command::None;
    uint64_t m_commandsGiven = 0;
    uint64_t m_commandsDone = 0;
    int m_pauseCount = 0;
    bool m_heldByPause = false;  // the service thread waits in a pause between executions
    // Resumes so far, and their count when the pending clear was given: a paused run that a 110
    // clears ends at the next resume of any suspend (it executes nothing more, so no execution of
    // a suspending channel is disturbed), not only once every suspend is resumed, which
    // overlapping runs of priority 5 could put off for as long as they run.
    uint64_t m_resumes = 0;
    uint64_t m_resumesAtClear = 0;
    std::thread m_thread;
    bool m_threadRunning = false;
    bool m_working = false;     // the service thread runs a request or a clear
    // The client's end (ClientEnded) is recorded under the state lock as well, so that the
    // service thread, which reads it after it finished work, and the serving thread, which looks
    // for work after recording it, cannot both miss the end of the work.

    // Lock order: m_executeLock, m_responseLock, m_structureLock, m_sendLock; the state lock and
    // the response buffers' lock are leaves. Their places in the chain of a request: ZovKVTLockOrder.h.
    std::mutex m_executeLock;  // around each execution
    std::mutex m_responseLock;  // a whole delivery and the skip marks
    std::map<int64_t, uint64_t> m_skip;  // service id -> deliveries its 400s answered (above 0)
    std::mutex m_structureLock;
    std::vector<OdxStructureCountMessage> m_pendingStructures;
    std::mutex m_sendLock;  // every message to the socket, and its closing

    CZovKVTResponseBuffers m_responseBuffers;

    // Last member: goes first, ending its 703 and 150 workers while the channel is whole.
    std::unique_ptr<CZovKVTChannelDataPort> m_dataPort;
};
