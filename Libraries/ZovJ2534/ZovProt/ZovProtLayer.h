#pragma once
// The generic protocol layer's one object per process: handle states, per-handle protocol
// library, CAN driver access object, events and worker thread.
//
// A request whose caller waits for it runs on the caller's thread: handing it to the worker and
// its answer back would cost two thread wake-ups per request. The handle's worker then watches
// the request's time-out (restarted by the retrigger event) and, when it passes, breaks the
// library's driver reads and sets the retrigger event, as the waiting caller would. It sleeps
// towards the watched deadline and is woken only when it is idle or a request's deadline comes
// sooner, so back-to-back requests cost it nothing. Requests started without waiting run on the
// worker itself.

#include "Zov/J2534/LibraryTrace.h"
#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/J2534/ZovCanDrvApi.h"
#include "Zov/J2534/ZovProt.h"
#include "Zov/Platform/Event.h"
#include "Zov/Platform/SharedLibrary.h"

#include <array>
#include <atomic>
#include <chrono>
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
        // A request started without waiting runs on the layer's own copies and gives the
        // handle back itself when it ends.
        bool detached = false;
        std::vector<uint8_t> ownRequest;
        std::vector<uint8_t> ownResponse;
        uint32_t ownResponseLength = 0;
    };
    // The worker's watch over the request that runs on its caller's thread (watchLock).
    struct Watch {
        uint64_t running = 0;  // sequence number of that request, 0 none
        uint64_t last = 0;     // the last number given
        std::chrono::steady_clock::time_point deadline;
        std::chrono::milliseconds timeout{0};
        bool expired = false;       // its time-out passed: the worker broke its reads
        uint32_t expiryResult = 0;  // what the break answered (0x10008 as 9)
        bool workerIdle = false;    // the worker waits for its start event
        bool detachedStarted = false;  // a request that nobody waits for is there for the worker
        std::chrono::steady_clock::time_point workerUntil = std::chrono::steady_clock::time_point::max();
    };
    struct Slot {
        uint32_t state = kFree;
        std::unique_ptr<Zov::Platform::Event> start, done, retrigger, stop;
        std::thread worker;
        Request request;
        CZovCanDrvApi can;
        std::mutex watchLock;
        Watch watch;
        Library library;
        // Shared by Prot_Response calls (which take no layer lock); exclusive while the
        // library is bound or released, so a response never runs in a library being unloaded.
        std::shared_mutex libraryGuard;
    };

    void WorkerLoop(uint32_t index);
    // Watches requests that run on their callers' threads until none runs. False when the stop
    // event came; `started` tells whether the start event was taken meanwhile.
    bool WatchCallerRequests(Slot& slot, bool& started);
    // The driver's receive setting for the request, then the library's request function.
    uint32_t CallLibrary(uint32_t index);
    uint32_t ServiceOnCallerThread(uint32_t index, uint32_t* pResponseLength);
    void Release(uint32_t index);  // under the layer lock: worker, events, library, driver
    static bool OfflineLibrary(const char* libraryName);

    // Lock order: layerLock_, then a slot's watchLock (held while the worker breaks a read of an
    // expired request, so that the caller sees the break and its result together).
    std::mutex layerLock_;
    Zov::J2534::LibraryTrace trace_{Zov::Platform::kTraceKeyProtocolLayer};  // read at every open
    std::array<Slot, kProtHandleCount> slots_;
};
