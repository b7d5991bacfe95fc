// One execution of a logical channel's request: the service's project entry and ODX service,
// the request data, the response cache, the engine call with the other channels paused for
// priority 5, conversion and buffering.
#include <Zov/KVTDataCollection/Runtime/ZovKVTLogicalChannel.h>

#include "Runtime/ZovKVTConvertResponses.h"

#include <Zov/KVTDataCollection/Data/ZovKVTDataStructure.h>
#include <Zov/KVTDataCollection/Errors/ZovKVTError.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlChannel.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTDataConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTDataPortMessages.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTRequestData.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTRuntimeHost.h>
#include <Zov/KVTDataCollection/Service/ZovKVTService.h>

#include <Zov/Lock/Guard.h>
#include <ZovKVTConfig/CZovKVTConfigFileEx.h>
#include <ZovKVTOdxReader/ZovODXDiagLayerContainer.h>
#include <ZovKVTOdxReader/ZovODXFile.h>
#include <ZovKVTOdxReader/ZovODXService.h>

#include <exception>
#include <optional>
#include <thread>

namespace {

// Holds the project lock of a control channel for a scope.
class ProjectLock {
public:
    explicit ProjectLock(CZovKVTControlChannel& control) : m_control(control) { m_control.LockProject(); }
    ~ProjectLock() { m_control.UnlockProject(); }
    ProjectLock(const ProjectLock&) = delete;
    ProjectLock& operator=(const ProjectLock&) = delete;

private:
    CZovKVTControlChannel& m_control;
};

// Pauses the data port's other channels for a scope (priority 5).
class SuspendOthers {
public:
    explicit SuspendOthers(CZovKVTDataConnectionManager* data) : m_data(data) {
        if (m_data) m_data->SuspendAllChannels();
    }
    ~SuspendOthers() {
        if (m_data) m_data->ResumeAllChannels();
    }
    SuspendOthers(const SuspendOthers&) = delete;
    SuspendOthers& operator=(const SuspendOthers&) = delete;

private:
    CZovKVTDataConnectionManager* m_data;
};

}  // namespace

void CZovKVTLogicalChannel::fn_ExecuteService(StdServiceExMessage& request) {
    CZovKVTConnectionManager* manager = GetConnectionManager();
    IZovKVTMain* main = manager ? manager->GetMain() : nullptr;
    CZovKVTControlConnectionManager* controlManager = main ? main->GetControlConnectionManager() : nullptr;
    if (!controlManager) {
        // The runtime is stopping (its sessions are gone first): the request is not executed.
        ReportExecutionError(CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u""), request.serviceId);
        return;
    }
    auto* control = dynamic_cast<CZovKVTControlChannel*>(controlManager->FindConnection(GetSessionId()));
    // What this execution finds in the project and the ODX files stays until its responses are
    // converted: a 205, 106 or 750 replacing them waits for it.
    std::optional<CZovKVTControlChannel::ProjectUse> use;
    if (control) {
        use.emplace(*control);
        if (!use->Held()) {
            ReportExecutionError(CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u""), request.serviceId);
            return;
        }
    }

    // The project entry and the ODX service, under the project lock (a reload frees them).
    CZovKVTConfigFileEx* project = nullptr;
    CZovKVTConfigServiceEx* entry = nullptr;
    std::u16string odxId, fileName;
    uint32_t net = 0;
    if (control) {
        ProjectLock lock(*control);
        project = control->GetProject();
        entry = project ? project->GetServiceById(request.serviceId) : nullptr;
        if (entry) {
            odxId = entry->GetODXId();
            if (entry->GetParent()) fileName = entry->GetParent()->GetFileName();
            net = CZovKVTRequestData::fn_GetRequestNet(request, entry->GetNet());
        }
    }
    if (!entry) {
        ReportExecutionError(CZovKVTErrorSystem(DATA_SERVICE_ID_NOT_DEFINED, u""), request.serviceId);
        return;
    }

    CZovODXDiagLayerContainer* container = nullptr;
    CZovODXService* odxService = nullptr;
    for (int attempt = 1; attempt <= 3 && !odxService; ++attempt) {
        {
            ProjectLock lock(*control);
            container = control->GetOdxContainer(fileName);
            if (container) odxService = container->GetServiceById(odxId).Get();
            if (!odxService && attempt == 2 && container && container->GetContainer()) {
                // The service may lie in an ECU variant that is loaded on demand.
                Zov::Lock::CGuardExclusive exclusive(container->GetLock());
                std::u16string variant;
                if (container->GetContainer()->GetEcuVariantIdForService(odxId, variant))
                    container->GetContainer()->LoadEcuVariant(variant);
            }
        }
        // The pause is slept out whatever comes meanwhile: a 110 is carried out after this
        // execution, which is the client's command to the ECU even when nothing is delivered.
        if (!odxService) std::this_thread::sleep_for(kLookupRetryPause);
    }
    if (!odxService) {
        ReportExecutionError(CZovKVTErrorSystem(DATA_SERVICE_ID_NOT_FOUND, u""), request.serviceId);
        return;
    }

    const bool cached = request.flags & kFlagCache;
    CZovKVTDataStructure requestData;
    KVTDataResponseList responses;
    std::u16string cacheKey;
    bool keyLocked = false;
    Zov::Lock::CGuardShared shared(container->GetLock());
    try {
        try {
            CZovKVTRequestData::fn_CreateRequestData(request, *project, requestData);
            bool hit = false;
            while (cached) {
                // A lookup waits while another execution holds the key, and it waits without the
                // container's shared hold: that execution may have to take the lock exclusively
                // to load the ECU variant that it identifies.
                shared.Unlock();
                hit = control->GetCachedResponses(fileName, odxId, int(net), &requestData, request.cacheTime, responses,
                                                  cacheKey);
                shared.Lock();
                if (hit) break;
                if (control->LockCacheKey(cacheKey)) {
                    keyLocked = true;
                    break;
                }
                // Another execution took the key since: the next lookup waits for it.
            }
            {
                auto* data = dynamic_cast<CZovKVTDataConnectionManager*>(manager);
                SuspendOthers pause(GetChannelPriority() == kSuspendingPriority ? data : nullptr);
                if (!hit) {
                    const bool legacy = !request.isEx;
                    const bool customer = (control->GetSessionCustomerCode() & 0x7F) == 23;
                    ++m_executions;
                    m_engineRunning.store(true);
                    struct Running {
                        std::atomic<bool>& flag;
                        ~Running() { flag.store(false); }
                    } running{m_engineRunning};
                    m_service->fn_ExecuteService(net, odxService, &requestData, responses, legacy, customer,
                                                 GetTexttableMapping(), &shared);
                }
            }
            if (keyLocked) {
                control->StoreResponses(cacheKey, responses, request.cacheTime);
                control->UnlockCacheKey(cacheKey);
                keyLocked = false;
            }
        } catch (const CZovKVTError&) {
            throw;
        } catch (const std::exception&) {
            // Whatever else fails inside an execution is this request's failure, not the channel's.
            throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"");
        } catch (...) {
            throw CZovKVTErrorSystem(DATA_SYSTEM_ERROR, u"");
        }
    } catch (const CZovKVTError& error) {
        if (keyLocked) control->UnlockCacheKey(cacheKey);
        ReportExecutionError(error, request.serviceId);
        return;
    }
    shared.Unlock();

    if (!(request.flags & (kFlagExecuteDeliver | kFlagExecute))) return;
    std::vector<StdResponseMessage> messages;
    std::vector<OdxStructureCountMessage> announcements;
    fn_ConvertResponses({request, control, project, entry, odxService, container}, responses, messages, announcements);
    {
        std::lock_guard guard(m_structureLock);
        for (OdxStructureCountMessage& announcement : announcements)
            if (!announcement.items.empty()) m_pendingStructures.push_back(std::move(announcement));
    }
    m_responseBuffers.Store(request.serviceId, messages, ZovKVTRuntime::GetResponseBufferLimit());
}
