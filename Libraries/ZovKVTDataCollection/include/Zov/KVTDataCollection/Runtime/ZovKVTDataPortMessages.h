#pragma once
// The data-port messages besides service requests, answered for one logical channel: OdxStructure
// (700) adds a project entry, RequestOdxStructure (701) describes the entries below an id
// (answered by 702 with its 700s), SuggestOdxStructure (703) proposes an entry and answers the id
// it has or gets (704), QueryEcuVariant (150) identifies the ECU variant (151), and
// GenerateTexttableMapping (152) switches the text-table mapping of later executions.
//
// 700, 701 and 152 run on the receiving thread. 703 and 150 run on two worker threads of the
// channel (one for each kind, started at their first message), so a channel never has more than
// two: the 703s of a channel run one after the other anyway, and a 150 waits for the channel's
// execute lock. Shutdown() (also run by the destructor) ends both; a 703 still waiting for its
// parent, or still queued, is answered with id 0, a queued 150 is dropped. The logical channel
// calls Shutdown() before its socket and its engine go.

#include <Zov/KVT/CommLayer/MessageRecords.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CZovKVTConfigFileEx;
class CZovKVTConfigParamBase;
class CZovKVTConfigRequestEx;
class CZovKVTConfigResponseEx;
class CZovKVTConfigServiceEx;
class CZovKVTControlChannel;
class CZovKVTDataStructure;
class CZovKVTError;
class CZovKVTService;
class CZovODXFile;
class KVTComProtocoll;
namespace Zov::Platform {
class SerialObject;
}

// What the handlers need of their logical channel and its session.
class IZovKVTDataPortHost {
public:
    virtual ~IZovKVTDataPortHost() = default;

    // The session's control channel. `reachable` is false when the channel has no manager, main
    // object or control connection manager (the handlers then do nothing); null with `reachable`
    // true means the session has no control channel.
    virtual CZovKVTControlChannel* FindControlChannel(bool& reachable) = 0;
    // The control channel's project lock (not recursive; the handlers never nest it).
    virtual void LockProject(CZovKVTControlChannel& control);
    virtual void UnlockProject(CZovKVTControlChannel& control);
    // Writes one answer whole on the channel's connection under its send lock.
    virtual void SendLocked(const std::function<void(KVTComProtocoll&)>& write) = 0;

    // The folder that ODX files named by clients must lie in; empty: none is configured.
    virtual std::u16string GetOdxDirectory() = 0;
    // The session's heartbeat around a long ODX load: Stop answers whether a timer ran.
    virtual bool StopHeartbeatTimer() = 0;
    virtual void StartHeartbeatTimer() = 0;
    // Files a loaded ODX file with the control channel under `name` (an older one of that name
    // goes).
    virtual void AddOdxFile(CZovKVTControlChannel& control, std::unique_ptr<CZovODXFile> file,
                            const std::u16string& name) = 0;

    // Runs `work` while holding the channel's execute lock (no service execution meanwhile).
    virtual void RunExclusive(const std::function<void()>& work) = 0;
    // The channel's engine.
    virtual CZovKVTService& GetEngine() = 0;
    // Fills the request structure from the request's data units and the project; throws the
    // engine's errors.
    virtual void BuildRequestData(const StdServiceExMessage& request, CZovKVTConfigFileEx& project,
                                  CZovKVTDataStructure& structure) = 0;
    // Reports a failure as the channel reports failed executions (400 or the error port).
    virtual void ReportError(const CZovKVTError& error) = 0;
    // A worker has nothing left to do (on the worker's thread, no lock held).
    virtual void OnWorkersIdle() {}
};

// Where an ODX file that a client names may be read from: inside `folder` only (after `..`,
// symbolic links and absolute names are resolved). Nullopt when the folder is empty or the name
// leads elsewhere.
std::optional<std::filesystem::path> fn_ResolveClientOdxFile(const std::u16string& folder, const std::u16string& name);

class CZovKVTDataPortMessages {
public:
    // Pending work each worker takes at most; beyond it a 703 is answered with id 0 at once and
    // a 150 is reported as failed.
    static constexpr size_t kMaxQueued = 64;
    // Pause between two looks for a 703's parent and between two lookups of a 150's service.
    static constexpr std::chrono::milliseconds kParentPoll{10};
    static constexpr std::chrono::milliseconds kServiceRetryPause{500};

    explicit CZovKVTDataPortMessages(IZovKVTDataPortHost& host);
    ~CZovKVTDataPortMessages();
    CZovKVTDataPortMessages(const CZovKVTDataPortMessages&) = delete;
    CZovKVTDataPortMessages& operator=(const CZovKVTDataPortMessages&) = delete;

    void OnOdxStructureMessage(const OdxStructureMessage& message);
    void OnRequestOdxStructureMessage(const RequestOdxStructureMessage& message);
    void OnSuggestOdxStructureMessage(const SuggestOdxStructureMessage& message);
    void OnQueryEcuVariant(const QueryEcuVariantMessage& message);
    void OnGenerateTexttableMapping(const GenerateTexttableMappingMessage& message);

    // The switch that 152 set last, for the channel's executions.
    bool GetTexttableMapping() const { return m_texttableMapping.load(); }
    // Whether a 703 or a 150 is still queued or running (its answer is still to come).
    bool Busy();
    // Ends the workers (see the class comment); later 703 and 150 are answered as on a closed
    // channel (704 id 0; 150 nothing).
    void Shutdown();
    // Tests shorten the pause between the service lookups of a 150.
    void SetServiceRetryPause(std::chrono::milliseconds pause) { m_servicePause = pause; }

    // Describers: append the 700 records of an entry and everything below it, in tree order.
    static void GetOdxStructureMessageService(const CZovKVTConfigServiceEx& service, std::vector<OdxStructureMessage>& out);
    static void GetOdxStructureMessageRequest(const CZovKVTConfigRequestEx& request, std::vector<OdxStructureMessage>& out);
    static void GetOdxStructureMessageResponse(const CZovKVTConfigResponseEx& response,
                                               std::vector<OdxStructureMessage>& out);
    static void GetOdxStructureMessageParamBase(const CZovKVTConfigParamBase& node, std::vector<OdxStructureMessage>& out);
    // The id of a project object (parameter node, response, request, service, ODX file entry);
    // 0 for anything else.
    static int64_t GetIDFromKvtConfig(const Zov::Platform::SerialObject* object);

private:
    // One worker thread with its queue; a task learns whether it runs because the lane closes.
    class Lane {
    public:
        using Task = std::function<void(bool closing)>;
        // `idle` runs on the worker each time it has run its last queued task.
        explicit Lane(std::function<void()> idle) : m_idle(std::move(idle)) {}
        ~Lane() { Stop(); }
        // False when the queue is full or the lane is stopped (the task is not taken).
        bool Post(Task task);
        // Runs what is queued with closing = true and joins the thread.
        void Stop();
        // A task is queued or running.
        bool Busy();

    private:
        void Run();
        const std::function<void()> m_idle;
        std::mutex m_mutex;
        std::condition_variable m_wake;
        std::deque<Task> m_tasks;
        bool m_running = false;
        bool m_stopping = false;
        std::thread m_thread;
    };

    void SuggestWorker(const SuggestOdxStructureMessage& message, bool closing);
    void QueryWorker(const QueryEcuVariantMessage& message);
    void QueryBody(const QueryEcuVariantMessage& message);
    void SendUse(int64_t id);
    // Waits up to `pause` unless the handlers are shut down (true then) or, with untilNewEntry,
    // an entry was added.
    bool Pause(std::chrono::milliseconds pause, bool untilNewEntry);

    IZovKVTDataPortHost& m_host;
    std::atomic<bool> m_texttableMapping{false};
    std::atomic<bool> m_closing{false};
    std::chrono::milliseconds m_servicePause{kServiceRetryPause};
    // Wakes waiting workers when an entry was added or the handlers shut down.
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseWake;
    uint64_t m_entryGeneration = 0;  // under m_pauseMutex
    std::mutex m_shutdownMutex;
    Lane m_suggestLane{[this] { m_host.OnWorkersIdle(); }};
    Lane m_queryLane{[this] { m_host.OnWorkersIdle(); }};
};
