#pragma once
// The generic protocol layer's one object per process: handle states, per-handle protocol
// library, CAN driver access object, events and worker thread.
//
// Every request runs on its handle's worker: the caller hands it over with the start event and
// waits for the done event (or for the retrigger event, which restarts its time-out). Both sides
// look for the other's event for a moment before they go to sleep, since a fast library answers,
// and a caller sends its next request, within microseconds.

#include "Zov/J2534/LibraryTrace.h"
#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/J2534/ZovCanDrvApi.h"
#include "Zov/J2534/ZovProt.h"
#include "Zov/Platform/Event.h"
#include "Zov/Platform/SharedLibrary.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

class CZovProtLayer {
public:
    static constexpr uint32_t kFree = 16, kOpen = 32, kBusy = 64;

    CZovProtLayer();
    // Stops every worker before any protocol library is unloaded, so no thread runs in code
    // that is gone.
    ~CZovProtLayer();

    uint32_t Open(const char* libraryName, uint32_t* pHandle);
    uint32_t Config(uint32_t handle, uint32_t protocolId, uint32_t configId, void* pInput, void* pOutput);
    uint32_t Service(uint32_t handle, uint32_t wait, uint8_t* pRequest, uint32_t requestLength, uint8_t* pResponse,
                     uint32_t* pResponseLength, uint32_t timeoutMs);
    uint32_t Close(uint32_t handle);
    uint32_t StartMsgFilter(uint32_t handle, uint32_t filterType, uint8_t* mask, uint32_t maskSize,
                            uint32_t maskTxFlags, uint8_t* pattern, uint32_t patternSize, uint32_t patternTxFlags,
                            uint8_t* flowControl, uint32_t flowControlSize, uint32_t flowControlTxFlags,
                            uint32_t* pFilterId);
    uint32_t StopMsgFilter(uint32_t handle, uint32_t filterId);
    uint32_t Response(uint32_t handle, uint32_t a, uint32_t b, uint8_t* pData, uint32_t* pDataSize,
                      uint32_t* pRxStatus, uint32_t* pExtraDataIndex, uint32_t* pTimestamp, uint32_t timeoutMs);

private:
    struct Library {
        Zov::Platform::SharedLibrary module;
        PFN_PConfig config = nullptr;
        PFN_POnServiceRequest request = nullptr;
        PFN_PClose close = nullptr;
        PFN_POnStartMsgFilter startFilter = nullptr;
        PFN_POnStopMsgFilter stopFilter = nullptr;
        PFN_POnServiceResponse response = nullptr;
    };
    struct Request {
        uint8_t* request = nullptr;
        uint32_t requestLength = 0;
        uint8_t* response = nullptr;
        uint32_t* responseLength = nullptr;
        uint32_t timeoutMs = 0;
        uint32_t number = 0;  // of the handle's requests, counted from 1
        // A request started without waiting runs on the layer's own copies and gives the
        // handle back itself when it ends.
        bool detached = false;
        std::vector<uint8_t> ownRequest;
        std::vector<uint8_t> ownResponse;
        uint32_t ownResponseLength = 0;
    };
    struct Slot {
        uint32_t state = kFree;
        std::unique_ptr<Zov::Platform::Event> start, done, retrigger, stop;
        std::thread worker;
        Request request;
        CZovCanDrvApi can;
        uint32_t result = 0;  // of the last request (resultLock_)
        // The number of the request last started, and of the one last finished, each stored just
        // after its event (start, done) is set: a thread about to wait for the event watches the
        // number awake first, and then takes the event at once.
        std::atomic<uint32_t> started{0};
        std::atomic<uint32_t> finished{0};
        Library library;
        // Shared by Prot_Response calls (which take no layer lock); exclusive while the
        // library is bound or released, so a response never runs in a library being unloaded.
        std::shared_mutex libraryGuard;
    };

    void WorkerStarted(uint32_t index, Zov::Platform::Event& started);
    void WorkerLoop(uint32_t index, uint32_t lastStarted);
    // The driver's receive setting for the request, then the library's request function.
    uint32_t CallLibrary(uint32_t index);
    // The waiting caller's side: the done event, or the time-out (restarted by the retrigger
    // event), after which the library's reads are broken until it has returned. A wait that woke
    // well after its deadline was held up with the library: it gives the library one more
    // time-out to show its sign of life first.
    uint32_t AwaitRequest(uint32_t index, uint32_t number, uint32_t* pResponseLength, uint32_t timeoutMs);
    void Release(uint32_t index);  // under the layer lock: worker, events, library, driver
    static bool OfflineLibrary(const char* libraryName);

    // layerLock_ and resultLock_ are never held together. The layer lock is taken after the
    // pass-through library's channel table lock and held across a protocol library's
    // configuration and filter calls, so before the library's own locks and the CAN driver's;
    // never across a request. The whole chain of a request: ZovKVTDataCollection's
    // Runtime/ZovKVTLockOrder.h.
    std::mutex layerLock_;
    std::mutex resultLock_;
    Zov::J2534::LibraryTrace trace_{Zov::Platform::kTraceKeyProtocolLayer};  // read at every open
    std::array<Slot, kProtHandleCount> slots_;
};
