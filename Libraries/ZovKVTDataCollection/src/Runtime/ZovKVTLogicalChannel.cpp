// The logical channel's message handlers, its service thread and the run table.
#include <Zov/KVTDataCollection/Runtime/ZovKVTLogicalChannel.h>

#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlChannel.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTDataConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTRequestData.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTRuntimeHost.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadStart.h>
#include <ZovKVTOdxReader/ZovODXFile.h>
#include <Zov/KVTDataCollection/Service/ZovKVTService.h>

#include <algorithm>
#include <system_error>

namespace {

// A capacity from a repeat count: its low 32 bits, never beyond the buffer limit.
uint32_t CapacityOf(int64_t count) {
    return std::min(uint32_t(uint64_t(count) & 0xFFFFFFFFu), ZovKVTRuntime::GetResponseBufferLimit());
}

// The data bytes a queued request holds.
size_t BytesOf(const StdServiceExMessage& request) {
    size_t bytes = 0;
    for (const DataMessage& unit : request.data) bytes += unit.bytes.size();
    for (const DataMessage& unit : request.options) bytes += unit.bytes.size();
    return bytes;
}

}  // namespace

CZovKVTLogicalChannel::CZovKVTLogicalChannel(Zov::KVT::Communication::ISocketFactory* factory)
    : CZovKVTCommBase(factory), m_service(std::make_unique<CZovKVTService>()) {
    Init();
}

CZovKVTLogicalChannel::CZovKVTLogicalChannel(IZovKVTMain* main, unsigned long,
                                             Zov::KVT::Communication::ISocketFactory* factory)
    : CZovKVTCommBase(factory), m_main(main), m_service(std::make_unique<CZovKVTService>()) {
    Init();
}

CZovKVTLogicalChannel::CZovKVTLogicalChannel(Zov::KVT::Communication::ISocketFactory* factory,
                                             std::filesystem::path passThruFolder)
    : CZovKVTCommBase(factory), m_service(std::make_unique<CZovKVTService>(std::move(passThruFolder))) {
    Init();
}

void CZovKVTLogicalChannel::Init() {
    CZovKVTChannelDataPort::Hooks hooks;
    hooks.underSendLock = [this](const std::function<void()>& work) {
        std::lock_guard guard(m_sendLock);
        work();
    };
    hooks.underExecuteLock = [this](const std::function<void()>& work) {
        std::lock_guard guard(m_executeLock);
        work();
    };
    hooks.engine = [this]() -> CZovKVTService& { return *m_service; };
    hooks.buildRequestData = [](const StdServiceExMessage& request, CZovKVTConfigFileEx& project,
                                CZovKVTDataStructure& structure) {
        CZovKVTRequestData::fn_CreateRequestData(request, project, structure);
    };
    // A failed variant query belongs to no service's delivery: reported, nothing suppressed.
    hooks.reportError = [this](const CZovKVTError& error) { ReportError(error, 0, false); };
    hooks.addOdxFile = [](CZovKVTControlChannel& control, std::unique_ptr<CZovODXFile> file,
                          const std::u16string& name) { control.AddOdxFile(std::move(file), name); };
    hooks.workersIdle = [this] {
        if (ClientEnded()) PokeServingThread();
    };
    m_dataPort = std::make_unique<CZovKVTChannelDataPort>(*this, std::move(hooks));
    // The service thread starts with the first request: a connection that never sends one (or
    // never joins a session) costs no thread.
}

bool CZovKVTLogicalChannel::GetTexttableMapping() const { return m_dataPort->Messages().GetTexttableMapping(); }

CZovKVTLogicalChannel::~CZovKVTLogicalChannel() {
    // The service thread reads the data port's settings, and the data port's workers use the engine and the
    // locks: the service thread ends first, then the workers, before anything they use goes.
    fn_StopServiceThread();
    m_dataPort.reset();
    {
        std::lock_guard guard(m_structureLock);
        m_pendingStructures.clear();
    }
    fn_DestroyRingBuffers();
    std::lock_guard guard(m_sendLock);
    fn_Disconnect();
}

// --- Handlers (serving thread) ----------------------------------------------------------------

void CZovKVTLogicalChannel::fn_OnServiceCountMessage(ServiceCountMessage message) {
    const bool sessionless = AwaitsSessionStart();
    for (StdServiceExMessage& unit : message.items) {
        if (sessionless && (unit.flags & (kFlagExecuteDeliver | kFlagExecute))) {
            AnswerWithoutSession(unit);
        } else if (unit.flags & (kFlagExecuteDeliver | kFlagExecute)) {
            if (!fn_StartServiceThread()) {
                // Nothing will run or deliver for it (see the queue-full case).
                ReportError(CZovKVTErrorSystem(DATA_SYSTEM_ERROR, kNoServiceThreadText), unit.serviceId,
                            !(unit.flags & kFlagExecuteDeliver));
                if (unit.flags & kFlagDeliver) fn_GetResponse(unit);
                continue;
            }
            bool refused = false;
            {
                std::lock_guard guard(m_stateLock);
                const size_t bytes = BytesOf(unit);
                if (m_queue.size() >= kMaxQueuedRequests ||
                    (!m_queue.empty() && m_queuedBytes + bytes > kMaxQueuedBytes)) {
                    refused = true;
                } else {
                    if (unit.isEx) m_priority.store(uint32_t(uint64_t(unit.priority) & 0xFFFFFFFFu));
                    m_queue.push_back(unit);
                    m_queuedBytes += bytes;
                }
            }
            if (refused) {
                // Nothing will run or deliver for it: the 400 is the answer of a unit that would
                // have delivered, and of one that keeps its responses the answer of their next fetch.
                ReportError(CZovKVTErrorSystem(DATA_SYSTEM_ERROR, kQueueFullText), unit.serviceId,
                            !(unit.flags & kFlagExecuteDeliver));
            } else {
                m_wake.notify_all();
            }
        }
        if (unit.flags & kFlagDeliver) fn_GetResponse(unit);
    }
}

void CZovKVTLogicalChannel::AnswerWithoutSession(const StdServiceExMessage& unit) {
    // Before its session start a connection has no session and so no project: a request to
    // execute fails as its execution would (the service id is not defined), reported for the
    // session it names (none), and a run that ends by itself with a delivery ends with its end of
    // responses alone. It is answered here, at once: a connection that never joins a session
    // starts no service thread (a client could otherwise take every thread of the process with
    // such connections), and nothing is repeated for it.
    if (unit.isEx) m_priority.store(uint32_t(uint64_t(unit.priority) & 0xFFFFFFFFu));
    const unsigned int priority = m_priority.load();
    const bool deliver = unit.flags & kFlagExecuteDeliver;
    // A delivering run at priority 0 with a count of 0 executes nothing.
    const bool executes = priority != 0 || !deliver || unit.repeatCount != 0;
    if (executes) ReportError(CZovKVTErrorSystem(DATA_SERVICE_ID_NOT_DEFINED, u""), unit.serviceId, false);
    if (deliver && RunEndsByItself(unit, priority)) fn_GetResponse(unit);
}

void CZovKVTLogicalChannel::OnServiceStopCyclicMessage(const ServiceStopCyclicMessage&) {
    {
        std::unique_lock lock(m_stateLock);
        if (m_threadRunning) {
            // The service thread clears after its current execution, whose answer goes out first;
            // what the client sent after the 110 is read once the clear is done and echoed. The
            // wait ends with the execution (its waits for the bus all have time-outs) and, for a
            // paused run, the next resume, which follows a priority-5 execution; or with the thread.
            ClearQueueLocked();
            const uint64_t ticket = m_commandsGiven;
            m_ack.wait(lock, [&] { return m_commandsDone >= ticket || !m_threadRunning; });
        } else {
            lock.unlock();
            fn_DestroyRingBuffers();
        }
    }
    std::lock_guard guard(m_sendLock);
    SendServiceStopCyclicMessage();
}

void CZovKVTLogicalChannel::ClearQueueLocked() {
    m_queue.clear();
    m_queuedBytes = 0;
    AskClearLocked();
    ++m_commandsGiven;
    m_wake.notify_all();
}

void CZovKVTLogicalChannel::AskClearLocked() {
    // A pending stop stays a stop; a pending clear counts the resumes from when it was asked.
    if (m_command != Command::None) return;
    m_command = Command::Clear;
    m_resumesAtClear = m_resumes;
}

void CZovKVTLogicalChannel::OnChannelStayOpen(const ChannelStayOpenMessage&) {
    if (!AwaitsSessionStart()) m_stayOpen.store(true);
}

void CZovKVTLogicalChannel::Attach() { m_stayOpen.store(false); }

void CZovKVTLogicalChannel::MarkClientEnded() {
    {
        std::lock_guard guard(m_stateLock);
        CZovKVTCommBase::MarkClientEnded();
    }
    // An endless run between its executions ends now (RunRequest).
    m_wake.notify_all();
}

void CZovKVTLogicalChannel::OnServingThreadPoke() { LeaveOnceAnswered(); }

bool CZovKVTLogicalChannel::AnswersOwed() {
    {
        std::lock_guard guard(m_stateLock);
        if (m_threadRunning && (m_working || !m_queue.empty() || m_command != Command::None)) return true;
    }
    return m_dataPort->Messages().Busy() || GetSendBacklog() > 0;
}

void CZovKVTLogicalChannel::DropConnection() {
    // The socket closes under the send lock (no execution's delivery is writing to it); the kept
    // bytes go under the receive lock after it: the receive lock is never taken under the send lock.
    {
        std::lock_guard guard(m_sendLock);
        CloseSocket();
        SetSocketStatus(eSocketNotConnected);
    }
    DropIncompleteMessage();
    // A run for a client that is gone only keeps the bus busy.
    {
        std::lock_guard guard(m_stateLock);
        if (m_threadRunning) ClearQueueLocked();
    }
    // Nothing can reach the client any more: the channel and its threads go.
    LeaveSession();
}

void CZovKVTLogicalChannel::fn_OnSocketCloseMessage() {
    {
        std::lock_guard guard(m_sendLock);
        SendSocketCloseMessage();
    }
    if (AwaitsSessionStart()) {
        // Still on the accepting thread: no client holds it (nor the ports it serves) for its pause.
        LeaveAfterSocketClosePause();
        return;
    }
    // Not under the send lock: the service thread's deliveries go on meanwhile.
    PauseAfterSocketCloseAnswer();
    LeaveSession();
}

void CZovKVTLogicalChannel::LeaveSession() {
    CZovKVTConnectionManager* manager = GetConnectionManager();
    if (!manager) return;
    if (AwaitsSessionStart()) {
        // Still the accepting thread's: out of its list and destroyed.
        manager->DeleteConnection(this);
        return;
    }
    const int64_t session = GetSessionId();
    IZovKVTMain* main = manager->GetMain();
    CZovKVTControlConnectionManager* control = main ? main->GetControlConnectionManager() : nullptr;
    // Destroying the channel waits for its current execution; the session's heartbeat must not
    // expire meanwhile.
    const bool heartbeat = control && control->StopHeartbeatTimer(session);
    if (auto* data = dynamic_cast<CZovKVTDataConnectionManager*>(manager)) data->RemoveChannel(session, this);
    // This object may be gone now.
    if (heartbeat) control->StartHeartbeatTimer(session);
}

// --- Priority and pause -----------------------------------------------------------------------

void CZovKVTLogicalChannel::SetChannelPriority(unsigned int priority) {
    m_priority.store(priority);
    m_wake.notify_all();  // a pause may no longer hold it
}

bool CZovKVTLogicalChannel::PausedLocked() const { return m_pauseCount > 0 && m_priority.load() < kUnpausedPriority; }

bool CZovKVTLogicalChannel::IsSuspended() const {
    std::lock_guard guard(m_stateLock);
    return PausedLocked();
}

bool CZovKVTLogicalChannel::IsHeldByPause() const {
    std::lock_guard guard(m_stateLock);
    return m_heldByPause;
}

// Every suspend is counted whatever the priority, so that suspends and resumes stay paired when
// the priority changes in between; the priority decides only whether the count holds the run.
void CZovKVTLogicalChannel::fn_SuspendServiceThread() {
    std::lock_guard guard(m_stateLock);
    ++m_pauseCount;
}

void CZovKVTLogicalChannel::fn_ResumeServiceThread() {
    {
        std::lock_guard guard(m_stateLock);
        if (m_pauseCount > 0) {
            --m_pauseCount;
            ++m_resumes;
        }
    }
    m_wake.notify_all();
}

// --- Service thread life ----------------------------------------------------------------------

bool CZovKVTLogicalChannel::fn_StartServiceThread() {
    std::lock_guard guard(m_stateLock);
    if (m_threadRunning) return true;
    if (m_thread.joinable()) m_thread.join();  // ended on its own (after a stop command)
    m_command = Command::None;
    m_threadRunning = true;
    try {
        m_thread = ZovKVTThreadStart::Start([this] { th_ServiceThread(); });
    } catch (const std::system_error&) {
        m_threadRunning = false;
        return false;
    }
    return true;
}

void CZovKVTLogicalChannel::fn_StopServiceThread() {
    std::thread thread;
    {
        std::lock_guard guard(m_stateLock);
        if (m_threadRunning) {
            m_command = Command::Stop;
            ++m_commandsGiven;
            m_wake.notify_all();
        }
        // Taken out under the lock: one thread joins it, whoever else stops the channel meanwhile.
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) thread = std::move(m_thread);
    }
    // Bounded by the current execution, whose waits for the bus all have time-outs.
    if (thread.joinable()) thread.join();
}

bool CZovKVTLogicalChannel::fn_ResetLogicalChannel() {
    bool done = true;
    {
        std::unique_lock lock(m_stateLock);
        if (m_threadRunning) {
            AskClearLocked();
            const uint64_t ticket = ++m_commandsGiven;
            m_wake.notify_all();
            done = m_ack.wait_for(lock, kCommandTimeout, [&] { return m_commandsDone >= ticket || !m_threadRunning; });
        }
        m_queue.clear();
        m_queuedBytes = 0;
    }
    fn_DestroyRingBuffers();
    fn_ResetConnection();
    if (done) {
        // The engine is the service thread's; it may be touched only while no execution runs.
        std::lock_guard guard(m_executeLock);
        m_service->fn_StopCommunication();
    }
    fn_StartServiceThread();
    return done;
}

void CZovKVTLogicalChannel::fn_ResetConnection() {
    std::lock_guard guard(m_sendLock);
    if (fn_GetSocketStatus() == eSocketAccepted) fn_Disconnect();
}

size_t CZovKVTLogicalChannel::GetQueuedCount() const {
    std::lock_guard guard(m_stateLock);
    return m_queue.size();
}

bool CZovKVTLogicalChannel::IsWorking() const {
    std::lock_guard guard(m_stateLock);
    return m_working;
}

// --- Service thread ---------------------------------------------------------------------------

void CZovKVTLogicalChannel::th_ServiceThread() {
    for (;;) {
        StdServiceExMessage request;
        {
            std::unique_lock lock(m_stateLock);
            m_working = false;
            if (ClientEnded()) {
                // Work for a client that has ended its sending is done: the serving thread sees
                // whether it has every answer now, or could not be given one.
                lock.unlock();
                PokeServingThread();
                lock.lock();
            }
            m_wake.wait(lock, [&] { return m_command != Command::None || !m_queue.empty(); });
            m_working = true;
            if (m_command == Command::Stop) {
                m_command = Command::None;
                m_commandsDone = m_commandsGiven;
                m_threadRunning = false;
                m_working = false;
                m_ack.notify_all();
                return;
            }
            if (m_command == Command::Clear) {
                lock.unlock();
                DoClear(nullptr);
                continue;
            }
            request = std::move(m_queue.front());
            m_queue.pop_front();
            m_queuedBytes -= std::min(m_queuedBytes, BytesOf(request));
        }
        if (!RunRequest(request)) return;
    }
}

void CZovKVTLogicalChannel::DoClear(const StdServiceExMessage* deliveringRun) {
    uint64_t done = 0;
    {
        std::lock_guard guard(m_stateLock);
        if (m_command != Command::Clear) return;  // a stop took its place
        m_command = Command::None;
        done = m_commandsGiven;
    }
    // The run's end goes out before the clear is acknowledged, and so before the echo: a client
    // has its run's end once it reads the echo.
    EndRunAsCleared(deliveringRun);
    {
        std::lock_guard guard(m_stateLock);
        m_commandsDone = std::max(m_commandsDone, done);
    }
    m_ack.notify_all();
}

void CZovKVTLogicalChannel::EndRunAsCleared(const StdServiceExMessage* deliveringRun) {
    fn_DestroyRingBuffers();
    // A run that ends with a delivery ends with it when it is cut short as well: with the buffers
    // gone that is its end of responses alone, which its client waits for. (A 400 that answered
    // the run's last execution stands for this delivery, as it would for any other.)
    if (deliveringRun) fn_GetResponse(*deliveringRun);
    // The 400s that stood for fetches of the buffers go with them: kept, they would swallow the
    // answer of a later request of the same service.
    std::lock_guard guard(m_responseLock);
    m_skip.clear();
}

CZovKVTLogicalChannel::RunEnd CZovKVTLogicalChannel::AfterExecution(uint32_t interval, bool endless) {
    std::unique_lock lock(m_stateLock);
    // An endless run of a client that has ended its sending ends at once, paused or not: it
    // executes nothing more, so no execution of a suspending channel is disturbed.
    const auto clientEnded = [&] { return endless && ClientEnded(); };
    // A pause holds the run between executions until every suspend is resumed; a stop ends it at
    // once, a clear at the next resume (see m_resumes). The interval follows every execution, the
    // last one of a counted run too: its delivery comes after it.
    m_wake.wait(lock, [&] {
        const bool ends = !PausedLocked() || m_command == Command::Stop ||
                          (m_command == Command::Clear && m_resumes != m_resumesAtClear) || clientEnded();
        m_heldByPause = !ends;
        return ends;
    });
    m_wake.wait_for(lock, std::chrono::milliseconds(interval),
                    [&] { return m_command != Command::None || clientEnded(); });
    switch (m_command) {
        case Command::Stop:
            m_command = Command::None;
            m_commandsDone = m_commandsGiven;
            m_threadRunning = false;
            m_ack.notify_all();
            return RunEnd::Stopped;
        case Command::Clear:
            return RunEnd::Cleared;  // carried out at the run's end (DoClear)
        case Command::None:
            break;
    }
    return clientEnded() ? RunEnd::ClientEnded : RunEnd::Continue;
}

bool CZovKVTLogicalChannel::RunEndsByItself(const StdServiceExMessage& request, unsigned int priority) {
    if (priority != 0) return request.repeatCount > 0;
    if (request.flags & kFlagExecuteDeliver) return request.repeatCount >= 0;
    return false;
}

bool CZovKVTLogicalChannel::RunRequest(StdServiceExMessage& request) {
    const unsigned int priority = m_priority.load();
    const bool deliver = request.flags & kFlagExecuteDeliver;
    // Whether the run ends with a delivery, which a reported failure then replaces.
    const bool delivers = priority != 0 ? deliver && request.repeatCount > 0 : deliver;
    // A client that has ended its sending (a half-close or a close: the two read the same) cannot
    // send the 110 that alone would end an endless run, nor fetch what it buffers: the run ends as
    // a 110 would end it, after its current execution, or before its first when the end came
    // first. Runs that end by themselves, and the requests queued behind, still run and answer.
    const bool endless = !RunEndsByItself(request, priority);
    if (endless && ClientEnded()) {
        EndRunAsCleared(delivers ? &request : nullptr);
        return true;
    }
    const auto interval = uint32_t(uint64_t(request.interval) & 0xFFFFFFFFu);
    const enumBufferMode mode =
        (request.flags & kOverwriteMask) == kOverwriteMask ? eBufferOverwrite : eBufferKeep;
    const auto execute = [&] {
        std::lock_guard guard(m_executeLock);
        fn_ExecuteService(request);
    };
    // Runs until a command ends it (count < 0) or the count is used up.
    const auto repeat = [&](bool counted) -> RunEnd {
        while (!counted || request.repeatCount > 0) {
            execute();
            if (counted) --request.repeatCount;
            const RunEnd end = AfterExecution(interval, endless);
            if (end != RunEnd::Continue) return end;
        }
        return RunEnd::Continue;
    };

    RunEnd end = RunEnd::Continue;
    m_runDelivers = delivers;
    m_runAnswered = false;
    if (priority != 0) {
        if (request.repeatCount == 1) {
            fn_CreateNewRingBuffer(request.serviceId, 1, mode);
            execute();
        } else if (request.repeatCount <= 0) {
            fn_CreateNewRingBuffer(request.serviceId, 1, mode);
            end = repeat(false);
        } else {
            fn_CreateNewRingBuffer(request.serviceId, CapacityOf(request.repeatCount), mode);
            end = repeat(true);
        }
    } else if (deliver) {
        fn_CreateNewRingBuffer(request.serviceId, CapacityOf(request.repeatCount), eBufferKeep);
        if (request.repeatCount != 0) end = repeat(request.repeatCount > 0);
    } else {
        const uint32_t capacity = CapacityOf(request.repeatCount);
        fn_CreateNewRingBuffer(request.serviceId, capacity ? capacity : CapacityOf(kEndlessBufferCapacity),
                               eBufferOverwrite);
        end = repeat(false);
    }
    // A stop (the channel or the runtime ends) ends a repeating run after its current execution,
    // without a delivery. A single execution is never cut short by it: it is delivered, and the
    // thread then ends as it looks for its next request.
    if (end == RunEnd::Stopped) return false;
    if (end == RunEnd::Cleared) {
        // A stop that took the clear's place meanwhile ends the thread as it looks for work.
        DoClear(delivers ? &request : nullptr);
        return true;
    }
    if (end == RunEnd::ClientEnded) {
        // The queue stays: what it holds is owed.
        EndRunAsCleared(delivers ? &request : nullptr);
        return true;
    }
    if (delivers) fn_GetResponse(request);
    return true;
}

// --- Data-port messages (serving thread) --------------------------------------------------------

// Before its session start a connection has no session: its 700s add nothing, its 701s are
// answered with no entries and its 703s with id 0, as for a session without control channel,
// and its 150s fail as their service id is not defined; the 703s and 150s at once, on this
// thread (a connection that never joins starts no worker thread).
void CZovKVTLogicalChannel::OnOdxStructureMessage(const OdxStructureMessage& message) {
    if (AwaitsSessionStart()) return;
    m_dataPort->Messages().OnOdxStructureMessage(message);
}

void CZovKVTLogicalChannel::OnRequestOdxStructureMessage(const RequestOdxStructureMessage& message) {
    m_dataPort->Messages().OnRequestOdxStructureMessage(message);
}

void CZovKVTLogicalChannel::OnSuggestOdxStructureMessage(SuggestOdxStructureMessage& message) {
    if (AwaitsSessionStart()) {
        std::lock_guard guard(m_sendLock);
        SendUseOdxStructureMessage(UseOdxStructureMessage{0});
        return;
    }
    m_dataPort->Messages().OnSuggestOdxStructureMessage(message);
}

void CZovKVTLogicalChannel::OnQueryEcuVariant(const QueryEcuVariantMessage& message) {
    if (AwaitsSessionStart()) {
        ReportError(CZovKVTErrorSystem(DATA_SERVICE_ID_NOT_DEFINED, u""), 0, false);
        return;
    }
    m_dataPort->Messages().OnQueryEcuVariant(message);
}

void CZovKVTLogicalChannel::OnGenerateTexttableMapping(const GenerateTexttableMappingMessage& message) {
    m_dataPort->Messages().OnGenerateTexttableMapping(message);
}
