/*
 * Handles the data port messages about a client's ODX structure and about ECU variants. Structure
 * entries and description requests are handled on the calling thread, while suggested entries and
 * variant queries go to two lanes, each with one worker thread, because they may have to wait.
 * Entries are added to the project under the control channel's project lock, taken through
 * ProjectScope. A worker waiting for a parent entry sleeps until a generation counter rises, which
 * happens once an entry or a suggestion has been processed. Shutdown raises the closing flag,
 * wakes the sleepers and then stops both lanes.
 */
#include <Zov/KVTDataCollection/Runtime/ZovKVTDataPortMessages.h>

#include "Runtime/ZovKVTProjectLoading.h"

#include <Zov/KVT/CommLayer/KVTComProtocoll.h>
#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Log/ZovKVTLog.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlChannel.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTRequestData.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTResponseConversion.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTThreadStart.h>
#include <Zov/KVTDataCollection/Service/ZovKVTService.h>
#include <Zov/Lock/Guard.h>
#include <Zov/Platform/ByteCodec.h>
#include <Zov/Platform/Text.h>
#include <ZovKVTConfig/CZovKVTConfigFileEx.h>
#include <ZovKVTConfig/CZovKVTConfigParamField.h>
#include <ZovKVTConfig/CZovKVTConfigParamFieldItem.h>
#include <ZovKVTConfig/CZovKVTConfigParamKinds.h>
#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXFile.h>
#include <ZovKVTOdxReader/ZovODXService.h>

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Holds a control channel's project lock for its scope.
class ProjectScope {
public:
    ProjectScope(IZovKVTDataPortHost& host, CZovKVTControlChannel& control) : m_host(host), m_control(control) {
        m_host.LockProject(m_control);
    }
    ~ProjectScope() { m_host.UnlockProject(m_control); }
    ProjectScope(const ProjectScope&) = delete;
    ProjectScope& operator=(const ProjectScope&) = delete;

private:
    // Both are only referenced, so they have to outlive the scope, whose destructor still unlocks
    // through them.
    IZovKVTDataPortHost& m_host;
    CZovKVTControlChannel& m_control;
};

// What a 703 names as its parent.
struct Parent {
    // Missing is the default: an id that matches nothing stays Missing and can be waited for,
    // while None stands for parent id 0, the top level.
    enum Kind { None, Missing, Odx, Service, Request, Response, Param } kind = Missing;
    // Classify leaves at most one of these pointers set. They point into the project, so they are
    // to be used under the same project lock under which they were found.
    CZovKVTConfigOdxEx* odx = nullptr;
    CZovKVTConfigServiceEx* service = nullptr;
    CZovKVTConfigMessageEx* message = nullptr;
    CZovKVTConfigParamBase* param = nullptr;
};

// The first kind that knows the id wins, in the order ODX file, service, request, response,
// parameter. A failed lookup assigns null, so nothing stale remains from the earlier tries.
// Without a project a nonzero id stays Missing.
Parent Classify(CZovKVTConfigFileEx* project, int64_t parentId) {
    Parent parent;
    if (parentId == 0) {
        parent.kind = Parent::None;
        return parent;
    }
    if (!project) return parent;
    if ((parent.odx = project->GetODXFileById(parentId))) parent.kind = Parent::Odx;
    else if ((parent.service = project->GetServiceById(parentId))) parent.kind = Parent::Service;
    else if ((parent.message = project->GetRequestById(parentId))) parent.kind = Parent::Request;
    else if ((parent.message = project->GetResponseById(parentId))) parent.kind = Parent::Response;
    else if ((parent.param = project->GetParamById(parentId))) parent.kind = Parent::Param;
    return parent;
}

// The id of the entry of that name (and index text) under the parent; 0 when there is none.
int64_t ExistingEntry(CZovKVTConfigFileEx& project, const Parent& parent, const std::u16string& name,
                      const std::u16string& extra) {
    switch (parent.kind) {
        case Parent::None: {
            const CZovKVTConfigOdxEx* odx = project.GetODXFileByName(name);
            return odx ? odx->GetId() : 0;
        }
        case Parent::Odx: {
            const CZovKVTConfigServiceEx* service = parent.odx->GetServiceByName(name);
            return service ? service->GetId() : 0;
        }
        case Parent::Service: {
            // Requests and responses share the service as parent, and the request is compared
            // first: if both bear the same name, the request's id is returned.
            if (const CZovKVTConfigRequestEx* request = parent.service->GetRequest(); request && request->GetODXId() == name)
                return request->GetId();
            const CZovKVTConfigResponseEx* response = parent.service->GetResponseByName(name);
            return response ? response->GetId() : 0;
        }
        case Parent::Request:
        case Parent::Response: {
            // A message has one root structure, so only its name is compared; deeper nodes are
            // found with their own parent's id.
            const CZovKVTConfigParamStruct* root = parent.message->GetParams();
            return root && root->GetName() == name ? root->GetId() : 0;
        }
        case Parent::Param:
            // Items of a field are told apart by the index text in `extra`, not by name.
            if (const auto* field = dynamic_cast<const CZovKVTConfigParamField*>(parent.param)) {
                const CZovKVTConfigParamBase* item = field->GetParam(std::u16string_view(extra));
                return item ? item->GetId() : 0;
            }
            if (const auto* structure = dynamic_cast<const CZovKVTConfigParamStruct*>(parent.param)) {
                const CZovKVTConfigParamBase* child = structure->GetParam(std::u16string_view(name));
                return child ? child->GetId() : 0;
            }
            return 0;
        case Parent::Missing: return 0;
    }
    return 0;
}

bool IdTaken(CZovKVTConfigFileEx& project, int64_t id) {
    // All five kinds share one range of ids, because Classify resolves a bare id without knowing
    // its kind. A number used by two kinds would hide the one that is looked up later.
    return project.GetODXFileById(id) || project.GetServiceById(id) || project.GetRequestById(id) ||
           project.GetResponseById(id) || project.GetParamById(id);
}

int64_t StructureKind(const CZovKVTConfigParamStruct& node) {
    // dynamic_cast also matches derived classes, so a new type that derives from one listed here
    // has to be tested before its base. Whatever matches none of the tests is reported as a plain
    // structure.
    if (dynamic_cast<const CZovKVTConfigParamFieldItem*>(&node)) return ZovKVTEntryKind::FieldItem;
    if (dynamic_cast<const CZovKVTConfigParamEnvDataDesc*>(&node)) return ZovKVTEntryKind::EnvDataDesc;
    if (dynamic_cast<const CZovKVTConfigParamEnvData*>(&node)) return ZovKVTEntryKind::EnvData;
    if (dynamic_cast<const CZovKVTConfigParamDTCDesc*>(&node)) return ZovKVTEntryKind::DtcDesc;
    if (dynamic_cast<const CZovKVTConfigParamDTC*>(&node)) return ZovKVTEntryKind::Dtc;
    if (dynamic_cast<const CZovKVTConfigParamMuxDesc*>(&node)) return ZovKVTEntryKind::MuxDesc;
    if (dynamic_cast<const CZovKVTConfigParamMux*>(&node)) return ZovKVTEntryKind::MuxCase;
    if (dynamic_cast<const CZovKVTConfigParamTable*>(&node)) return ZovKVTEntryKind::Table;
    if (dynamic_cast<const CZovKVTConfigParamTableRow*>(&node)) return ZovKVTEntryKind::TableRow;
    return ZovKVTEntryKind::Structure;
}

}  // namespace

void IZovKVTDataPortHost::LockProject(CZovKVTControlChannel& control) { control.LockProject(); }
void IZovKVTDataPortHost::UnlockProject(CZovKVTControlChannel& control) { control.UnlockProject(); }

// ---- client ODX files ----------------------------------------------------------------------------

std::optional<fs::path> fn_ResolveClientOdxFile(const std::u16string& folder, const std::u16string& name) {
    // The name "." resolves to the same path as the comparison below and therefore gives no file,
    // just like a name that cannot be resolved inside the folder.
    std::optional<fs::path> path = ZovKVTProjectLoading::ResolveInside(folder, name);
    // The folder itself is no file.
    if (!path || path == ZovKVTProjectLoading::ResolveInside(folder, u".")) return std::nullopt;
    return path;
}

// ---- lanes ---------------------------------------------------------------------------------------

bool CZovKVTDataPortMessages::Lane::Post(Task task) {
    std::lock_guard lock(m_mutex);
    // Only waiting tasks count towards the limit; the one being run has already left the queue.
    if (m_stopping || m_tasks.size() >= kMaxQueued) return false;
    // The worker starts with the first task. Doing this under the mutex keeps two posters from
    // starting two threads, and the new thread cannot look at the queue until the task has been
    // added below.
    if (!m_thread.joinable()) {
        try {
            m_thread = ZovKVTThreadStart::Start([this] { Run(); });
        } catch (const std::system_error&) {
            // No thread to be had (the system's limit): the task is refused like one beyond the queue.
            return false;
        }
    }
    m_tasks.push_back(std::move(task));
    m_wake.notify_one();
    return true;
}

void CZovKVTDataPortMessages::Lane::Stop() {
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Taken out under the mutex but joined after its release: Run needs the mutex to finish,
        // so joining while holding it would deadlock. A second Stop finds no thread left to join.
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable()) thread.join();
    // Tasks posted before a thread ever ran (none can be) or left behind are told they close.
    std::deque<Task> left;
    {
        std::lock_guard lock(m_mutex);
        left.swap(m_tasks);
    }
    for (Task& task : left) task(true);
}

bool CZovKVTDataPortMessages::Lane::Busy() {
    std::lock_guard lock(m_mutex);
    // A task being run is no longer in the queue, so both are checked. Run pops the task and sets
    // m_running under one lock, which leaves no moment at which a taken task looks idle.
    return m_running || !m_tasks.empty();
}

void CZovKVTDataPortMessages::Lane::Run() {
    for (;;) {
        Task task;
        bool closing = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            // Stopping does not discard the queue, since the thread leaves only once it is empty.
            // With three tasks waiting at the stop, all three are still called, each with closing
            // set to true.
            if (m_tasks.empty()) return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Read at the moment the task is taken: a task taken before the stop gets false and
            // has to notice the closing by itself, as SuggestWorker does through m_closing.
            closing = m_stopping;
            m_running = true;
        }
        // Run without the mutex, so that Post and Busy do not wait for a long task.
        task(closing);
        bool idle = false;
        {
            std::lock_guard lock(m_mutex);
            m_running = false;
            idle = m_tasks.empty();
        }
        // Called with the mutex released, so the callback may use Busy or Post of this lane. A new
        // task may have been queued by then; the call only says that the queue was empty a moment
        // ago.
        if (idle && m_idle) m_idle();
    }
}

// ---- handlers ------------------------------------------------------------------------------------

CZovKVTDataPortMessages::CZovKVTDataPortMessages(IZovKVTDataPortHost& host) : m_host(host) {}

// The posted tasks hold a pointer to this object, so the lanes' threads must have ended before its
// members are destroyed.
CZovKVTDataPortMessages::~CZovKVTDataPortMessages() { Shutdown(); }

bool CZovKVTDataPortMessages::Busy() { return m_suggestLane.Busy() || m_queryLane.Busy(); }

void CZovKVTDataPortMessages::Shutdown() {
    // A second caller waits here until the first has stopped both lanes, instead of returning
    // while workers still run.
    std::lock_guard once(m_shutdownMutex);
    {
        std::lock_guard lock(m_pauseMutex);
        // Set under the pause mutex. Otherwise the flag could change between a sleeper's check and
        // its wait, the wake-up would be lost and the pause would last its full length.
        m_closing.store(true);
    }
    m_pauseWake.notify_all();
    m_suggestLane.Stop();
    m_queryLane.Stop();
}

// Returns true only if the channel is closing. After a timeout or, when asked for, a new entry it
// returns false, which tells the caller to look again.
bool CZovKVTDataPortMessages::Pause(std::chrono::milliseconds pause, bool untilNewEntry) {
    std::unique_lock lock(m_pauseMutex);
    // Only entries counted after this point end the wait. One that was counted between the
    // caller's look and this line is found after the timeout at the latest.
    const uint64_t generation = m_entryGeneration;
    m_pauseWake.wait_for(lock, pause,
                         [&] { return m_closing.load() || (untilNewEntry && m_entryGeneration != generation); });
    return m_closing.load();
}

void CZovKVTDataPortMessages::OnOdxStructureMessage(const OdxStructureMessage& message) {
    bool reachable = false;
    CZovKVTControlChannel* control = m_host.FindControlChannel(reachable);
    if (!control) return;
    bool loadFile = false;
    {
        ProjectScope scope(m_host, *control);
        CZovKVTConfigFileEx* project = control->GetProject();
        // Clients may add entries only to a project that is built on demand; for others the
        // message is ignored.
        if (!project || !project->GetBuildOnDemand()) return;
        project->AddEntry(message.value1, message.value2, message.value3, message.text1, message.text2);
        // Only an ODX file entry whose name has no container yet needs a load. This is decided
        // under the lock and carried out after its release.
        loadFile = message.value1 == ZovKVTEntryKind::OdxFile && !control->GetOdxContainer(message.text1);
    }
    // The file is read outside the project lock: a load takes long, and the executions of the
    // session's other channels need the lock meanwhile.
    if (loadFile) {
        // The timer is off during the load and is started again only if this call returned true.
        const bool heartbeat = m_host.StopHeartbeatTimer();
        // Only files inside the configured ODX folder are read for a client; a refused name goes
        // to the error log (its services then fail as not found). A file that does not load is
        // freed.
        const std::u16string folder = m_host.GetOdxDirectory();
        if (const std::optional<fs::path> path = fn_ResolveClientOdxFile(folder, message.text1)) {
            auto file = std::make_unique<CZovODXFile>();
            const std::u16string native = Zov::Platform::Utf8ToUtf16(path->string());
            // Passed on under the client's name rather than the resolved path, as that is the text
            // GetOdxContainer was asked for above.
            if (file->LoadProject(native, {}, {}, {}, false) == 0) m_host.AddOdxFile(*control, std::move(file), message.text1);
        } else {
            CZovKVTLog::Instance().fn_WriteLine(u"ODX file \"" + message.text1 +
                                                u"\" refused: a client's ODX files are read by name from inside the "
                                                u"ODX folder \"" + folder + u"\" only");
        }
        if (heartbeat) m_host.StartHeartbeatTimer();
    }
    // A 703 may wait for this entry.
    {
        std::lock_guard lock(m_pauseMutex);
        // Changed under the mutex that Pause holds while checking, so a waiting worker cannot miss
        // it.
        ++m_entryGeneration;
    }
    m_pauseWake.notify_all();
}

void CZovKVTDataPortMessages::OnRequestOdxStructureMessage(const RequestOdxStructureMessage& message) {
    bool reachable = false;
    CZovKVTControlChannel* control = m_host.FindControlChannel(reachable);
    // An unreachable session gets no answer. A reachable one without control channel or project,
    // or with an id that is not found, still gets one, with an empty list.
    if (!reachable) return;
    OdxStructureCountMessage answer;
    if (control) {
        // Described under the lock: the service thread and 703 workers add nodes meanwhile.
        ProjectScope scope(m_host, *control);
        if (CZovKVTConfigFileEx* project = control->GetProject()) {
            if (const CZovKVTConfigServiceEx* service = project->GetServiceById(message.value))
                GetOdxStructureMessageService(*service, answer.items);
            else if (const CZovKVTConfigRequestEx* request = project->GetRequestById(message.value))
                GetOdxStructureMessageRequest(*request, answer.items);
            else if (const CZovKVTConfigResponseEx* response = project->GetResponseById(message.value))
                GetOdxStructureMessageResponse(*response, answer.items);
            else if (const CZovKVTConfigParamBase* node = project->GetParamById(message.value))
                GetOdxStructureMessageParamBase(*node, answer.items);
        }
    }
    // The answer holds its own copies, so it is sent after the project lock is released and a slow
    // connection does not hold up users of the project.
    m_host.SendLocked([&](KVTComProtocoll& connection) { connection.SendOdxStructureCountMessage(answer); });
}

void CZovKVTDataPortMessages::OnSuggestOdxStructureMessage(const SuggestOdxStructureMessage& message) {
    bool reachable = false;
    m_host.FindControlChannel(reachable);
    if (!reachable) return;
    // The message is captured by value because the worker runs after this call has returned. A
    // refused task is answered with id 0 at once, so that the client does not wait for a worker
    // that will never run.
    if (m_closing.load() || !m_suggestLane.Post([this, message](bool closing) { SuggestWorker(message, closing); }))
        SendUse(0);
}

void CZovKVTDataPortMessages::OnQueryEcuVariant(const QueryEcuVariantMessage& message) {
    bool reachable = false;
    m_host.FindControlChannel(reachable);
    if (!reachable || m_closing.load()) return;
    // Unlike a suggestion, a query that is still waiting when the lane stops is dropped without an
    // answer.
    if (!m_queryLane.Post([this, message](bool closing) {
            if (!closing) QueryWorker(message);
        }))
        m_host.ReportError(CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"Too many ECU variant queries are waiting"));
}

void CZovKVTDataPortMessages::OnGenerateTexttableMapping(const GenerateTexttableMappingMessage& message) {
    // Stored before the message is sent back, so the setting is already in effect when the client
    // sees the reply.
    m_texttableMapping.store(message.flag);
    m_host.SendLocked([&](KVTComProtocoll& connection) { connection.SendGenerateTexttableMappingMessage(message); });
}

// Id 0 tells the client that there is no entry to use.
void CZovKVTDataPortMessages::SendUse(int64_t id) {
    m_host.SendLocked([id](KVTComProtocoll& connection) { connection.SendUseOdxStructureMessage(UseOdxStructureMessage{id}); });
}

void CZovKVTDataPortMessages::SuggestWorker(const SuggestOdxStructureMessage& message, bool closing) {
    // The parent may be on its way (a 700 or another 703 of the client); look again until it is
    // there, the channel closes or the session loses its control channel.
    for (;;) {
        // Each way out of this worker sends exactly one answer. Both flags are needed: `closing`
        // was fixed when the task was taken, while m_closing may be raised during a later round.
        if (closing || m_closing.load()) return SendUse(0);
        bool reachable = false;
        CZovKVTControlChannel* control = m_host.FindControlChannel(reachable);
        if (!control) return SendUse(0);
        int64_t answer = 0;
        bool decided = false;
        {
            ProjectScope scope(m_host, *control);
            CZovKVTConfigFileEx* project = control->GetProject();
            // Classified anew in each round, under a new lock, because the pointers of an earlier
            // round may no longer be valid.
            const Parent parent = Classify(project, message.value2);
            if (!project) {
                // Nothing to add to: answered as on a session without control channel.
                decided = true;
            } else if (parent.kind != Parent::Missing) {
                // Suggesting the same name under the same parent again returns the existing id and
                // adds nothing.
                if (const int64_t existing = ExistingEntry(*project, parent, message.text1, message.text2))
                    answer = existing;
                else {
                    int64_t id = message.value3;
                    // A free id proposed by the client is kept. For 0 or a taken id the server's
                    // counter supplies the next one: with 41 as the last id the entry gets 42, and
                    // 42 is stored as the new last id.
                    if (id == 0 || IdTaken(*project, id)) {
                        id = project->GetLastIdServer() + 1;
                        project->SetLastIdServer(id);
                    }
                    // An entry the project refuses (a kind its parent cannot hold) gets no id.
                    answer = project->AddEntry(message.value1, message.value2, id, message.text1, message.text2) &&
                                     IdTaken(*project, id)
                                 ? id
                                 : 0;
                }
                decided = true;
            }
        }
        if (!decided) {
            // The project lock is released by now, so other messages can add the missing parent
            // during the pause.
            if (Pause(kParentPoll, true)) return SendUse(0);
            continue;
        }
        // An entry this worker added may be the parent another 703 waits for.
        {
            std::lock_guard lock(m_pauseMutex);
            // Raised even if the entry already existed or was refused; that costs a waiting worker
            // no more than one extra look.
            ++m_entryGeneration;
        }
        m_pauseWake.notify_all();
        return SendUse(answer);
    }
}

void CZovKVTDataPortMessages::QueryWorker(const QueryEcuVariantMessage& message) {
    // The errors are caught inside the callback, so these four types neither pass through
    // RunExclusive nor leave the worker's task. Each has its own handler, which hands ReportError
    // the caught type.
    m_host.RunExclusive([&] {
        try {
            QueryBody(message);
        } catch (const CZovKVTErrorODX& e) {
            m_host.ReportError(e);
        } catch (const CZovKVTErrorProtocol& e) {
            m_host.ReportError(e);
        } catch (const CZovKVTErrorSystem& e) {
            m_host.ReportError(e);
        } catch (const CZovKVTErrorRuntime& e) {
            m_host.ReportError(e);
        }
    });
}

void CZovKVTDataPortMessages::QueryBody(const QueryEcuVariantMessage& message) {
    const StdServiceExMessage& request = message.service;
    bool reachable = false;
    CZovKVTControlChannel* control = m_host.FindControlChannel(reachable);
    // An unreachable session ends the query silently, whereas a reachable one without control
    // channel is reported as an error.
    if (!reachable) return;
    if (!control) throw CZovKVTErrorSystem(DATA_SERVICE_ID_NOT_DEFINED, u"");
    // What the query finds in the project and the ODX files stays while it runs.
    const CZovKVTControlChannel::ProjectUse use(*control);
    if (!use.Held()) throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"");

    std::u16string odxId;
    std::u16string fileName;
    uint32_t net = 0;
    {
        // Only copies of the texts and the net leave this scope, so nothing below depends on the
        // entry pointer after the unlock.
        ProjectScope scope(m_host, *control);
        CZovKVTConfigFileEx* project = control->GetProject();
        const CZovKVTConfigServiceEx* entry = project ? project->GetServiceById(request.serviceId) : nullptr;
        if (!entry) throw CZovKVTErrorSystem(DATA_SERVICE_ID_NOT_DEFINED, u"");
        odxId = entry->GetODXId();
        if (entry->GetParent()) fileName = entry->GetParent()->GetFileName();
        net = CZovKVTRequestData::fn_GetRequestNet(request, entry->GetNet());
    }

    // The ODX service, in at most three looks; before the third the ECU variant that holds it is
    // loaded when the database knows one.
    CZovODXService* odxService = nullptr;
    CZovODXDiagLayerContainer* container = nullptr;
    // Look 1 only searches. Look 2 searches and, on a miss, loads the variant that holds the
    // service; look 3 then searches again. A pause follows each miss, the third included, so an
    // unknown service costs three pauses before the error is thrown.
    for (int attempt = 1; attempt <= 3 && !odxService; ++attempt) {
        {
            ProjectScope scope(m_host, *control);
            // Asked for in each round, since the file may be added by an entry message during the
            // pause.
            container = control->GetOdxContainer(fileName);
            if (container) odxService = container->GetServiceById(odxId).Get();
            if (!odxService && attempt == 2 && container)
                if (CZovODXFile* file = container->GetContainer()) {
                    // Loading a variant changes the ODX model, so it needs the lock exclusively;
                    // the query below reads the model under the shared lock.
                    Zov::Lock::CGuardExclusive exclusive(container->GetLock());
                    std::u16string variant;
                    if (file->GetEcuVariantIdForService(odxId, variant)) file->LoadEcuVariant(variant);
                }
        }
        // Pausing outside the project lock lets other threads work on the project. If the channel
        // closes meanwhile, the query ends without an answer.
        if (!odxService && Pause(m_servicePause, false)) return;
    }
    if (!odxService) throw CZovKVTErrorSystem(DATA_SERVICE_ID_NOT_FOUND, u"");

    std::u16string variantName;
    uint32_t result = 0;
    {
        CZovKVTDataStructure structure;
        // The container is not null here, because the service was found through it. The shared
        // lock lasts until the variant is determined, which keeps a load under the exclusive lock
        // from changing the model while odxService is in use.
        Zov::Lock::CGuardShared shared(container->GetLock());
        CZovKVTConfigFileEx* project = control->GetProject();
        if (!project) throw CZovKVTErrorSystem(DATA_SERVICE_ID_NOT_DEFINED, u"");
        m_host.BuildRequestData(request, *project, structure);
        variantName = m_host.GetEngine().fn_GetVariant(net, odxService, &structure, &result, message.value != 0, &shared);
    }
    const QueryEcuVariantMessageResponse answer{int64_t(result), variantName};
    // Sent after the model's lock is released, so a slow client does not delay loads of other
    // variants.
    m_host.SendLocked([&](KVTComProtocoll& connection) { connection.SendQueryEcuVariantResponseMessage(answer); });
}

// ---- describers ----------------------------------------------------------------------------------

int64_t CZovKVTDataPortMessages::GetIDFromKvtConfig(const Zov::Platform::SerialObject* object) {
    // Null and objects of none of the four kinds give 0, the same value that stands for the top
    // level as a parent id.
    if (!object) return 0;
    if (const auto* node = dynamic_cast<const CZovKVTConfigParamBase*>(object)) return node->GetId();
    if (const auto* message = dynamic_cast<const CZovKVTConfigMessageEx*>(object)) return message->GetId();
    if (const auto* service = dynamic_cast<const CZovKVTConfigServiceEx*>(object)) return service->GetId();
    if (const auto* odx = dynamic_cast<const CZovKVTConfigOdxEx*>(object)) return odx->GetId();
    return 0;
}

void CZovKVTDataPortMessages::GetOdxStructureMessageService(const CZovKVTConfigServiceEx& service,
                                                            std::vector<OdxStructureMessage>& out) {
    // The service comes first, then the request with its parameters, then the responses with
    // theirs. As each parent precedes its children, a receiver can build the tree in the order of
    // the list.
    out.push_back(OdxStructureMessage{ZovKVTEntryKind::Service, service.GetParent() ? service.GetParent()->GetId() : 0,
                                      service.GetId(), service.GetODXId(), {}});
    if (const CZovKVTConfigRequestEx* request = service.GetRequest()) GetOdxStructureMessageRequest(*request, out);
    for (int i = 0; i < service.GetResponseCount(); ++i)
        if (const CZovKVTConfigResponseEx* response = service.GetResponseByIndex(i))
            GetOdxStructureMessageResponse(*response, out);
}

void CZovKVTDataPortMessages::GetOdxStructureMessageRequest(const CZovKVTConfigRequestEx& request,
                                                            std::vector<OdxStructureMessage>& out) {
    out.push_back(OdxStructureMessage{ZovKVTEntryKind::Request, request.GetParent() ? request.GetParent()->GetId() : 0,
                                      request.GetId(), request.GetODXId(), {}});
    // A request without parameters is described by its own entry alone.
    if (const CZovKVTConfigParamStruct* root = request.GetParams()) GetOdxStructureMessageParamBase(*root, out);
}

void CZovKVTDataPortMessages::GetOdxStructureMessageResponse(const CZovKVTConfigResponseEx& response,
                                                             std::vector<OdxStructureMessage>& out) {
    out.push_back(OdxStructureMessage{
        response.GetNegResponse() ? ZovKVTEntryKind::NegativeResponse : ZovKVTEntryKind::PositiveResponse,
        response.GetParent() ? response.GetParent()->GetId() : 0, response.GetId(), response.GetODXId(), {}});
    if (const CZovKVTConfigParamStruct* root = response.GetParams()) GetOdxStructureMessageParamBase(*root, out);
}

void CZovKVTDataPortMessages::GetOdxStructureMessageParamBase(const CZovKVTConfigParamBase& top,
                                                              std::vector<OdxStructureMessage>& out) {
    // In preorder, with a stack of its own: a tree that a client built entry by entry may be
    // deeper than the thread's stack would take.
    std::vector<const CZovKVTConfigParamBase*> pending{&top};
    while (!pending.empty()) {
        // The stack holds pointers, so this reference to the node itself stays valid after the
        // pop.
        const CZovKVTConfigParamBase& node = *pending.back();
        pending.pop_back();
        // Marks where this node's children will start on the stack. With X waiting and children A,
        // B, C the mark is 1; the stack grows to X A B C and the reversal makes it X C B A. A is
        // described next, and X only after the whole subtree.
        const size_t children = pending.size();
        const int64_t parent = GetIDFromKvtConfig(node.GetParent());
        if (const auto* field = dynamic_cast<const CZovKVTConfigParamField*>(&node)) {
            out.push_back(OdxStructureMessage{ZovKVTEntryKind::Field, parent, field->GetId(), field->GetName(), {}});
            for (int i = 0; i < field->GetParamCount(); ++i)
                if (const CZovKVTConfigParamFieldItem* item = field->GetParam(i)) pending.push_back(item);
        } else if (const auto* structure = dynamic_cast<const CZovKVTConfigParamStruct*>(&node)) {
            // Only field items carry an index text, the one by which ExistingEntry finds them
            // again; other structures send it empty.
            const auto* item = dynamic_cast<const CZovKVTConfigParamFieldItem*>(structure);
            out.push_back(OdxStructureMessage{StructureKind(*structure), parent, structure->GetId(), structure->GetName(),
                                              item ? item->GetIndex() : std::u16string()});
            for (int i = 0; i < structure->GetParamCount(); ++i)
                if (const CZovKVTConfigParamBase* child = structure->GetParam(i)) pending.push_back(child);
        } else {
            // Neither field nor structure, so there are no children to push and the branch ends
            // here.
            out.push_back(OdxStructureMessage{ZovKVTEntryKind::Parameter, parent, node.GetId(), node.GetName(), {}});
        }
        // Children in their order: the first one is described next.
        std::reverse(pending.begin() + std::ptrdiff_t(children), pending.end());
    }
}
