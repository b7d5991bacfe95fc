// The generic protocol layer: handles, the worker of each handle and the seven operations.

#include "ZovProtLayer.h"

#include "Zov/Platform/SpinWait.h"
#include "Zov/Platform/ThreadHelpers.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

using Zov::Platform::Event;
using Zov::Platform::SpinWhile;
using namespace std::chrono;

namespace {

bool InRange(uint32_t handle) { return handle >= 1 && handle <= kProtHandleCount; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

void LayerAnchor() {}

// How long the worker looks for the next request, and the caller for the end of its request,
// before sleeping on its event (see kWakeUpCost). A request takes the worker's whole exchange
// with the ECU, longer than a wake-up even without bit timing, so the caller sleeps at once: its
// look only held a core that the worker and the ECU needed (single-frame round trips without bit
// timing, two cores: 13 k/s with a 10 us look, 20-22 k/s without). The worker looks for twice a
// wake-up: a caller that sends its next request at once must itself be woken first.
constexpr microseconds kWorkerLooksForRequest = 2 * Zov::Platform::kWakeUpCost;
constexpr microseconds kCallerLooksForAnswer{0};
// A caller's wait that ends this much after its deadline or more was held up, not only woken a
// little late: waits of the events end within about a millisecond of their time.
constexpr milliseconds kLateWakeUp{10};

}  // namespace

CZovProtLayer::CZovProtLayer() {
    // Every handle's access object is switched on at open; until then none holds a driver.
    for (Slot& slot : slots_) slot.can.SetOfflineMode(true);
}

// No caller is left when the library goes; the lock is not taken, as a worker that ends a
// request started without waiting takes it.
CZovProtLayer::~CZovProtLayer() {
    for (uint32_t i = 0; i < kProtHandleCount; ++i)
        if (slots_[i].state != kFree) Release(i);
}

// The database and file protocol libraries work without a CAN driver: known by their file
// names, the part of the name after its last backslash.
bool CZovProtLayer::OfflineLibrary(const char* libraryName) {
    std::string_view name(libraryName);
    if (auto slash = name.find_last_of('\\'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    return EqualsIgnoringCase(name, "ZovDB001.dll") || EqualsIgnoringCase(name, "ZovFile1.dll");
}

// ---- open and close --------------------------------------------------------------------

uint32_t CZovProtLayer::Open(const char* libraryName, uint32_t* pHandle) {
    if (!libraryName || !pHandle) return PROT_NULLPOINTER_ERROR;
    std::lock_guard lock(layerLock_);
    trace_.ReadSwitch();
    auto free = std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.state == kFree; });
    if (free == slots_.end()) return PROT_NO_FREE_HANDLE_ERROR;
    const uint32_t index = uint32_t(free - slots_.begin());
    Slot& slot = *free;
    slot.state = kOpen;
    *pHandle = index + 1;

    // A failure from here on keeps the handle open with its number written, holding whatever
    // was made: the caller's Prot_Close releases it. Without a worker it takes no request.
    if (uint32_t r = slot.can.SetOfflineMode(OfflineLibrary(libraryName))) return r;
    slot.start = std::make_unique<Event>(Event::ResetMode::Auto);
    slot.done = std::make_unique<Event>(Event::ResetMode::Auto);
    slot.retrigger = std::make_unique<Event>(Event::ResetMode::Auto);
    slot.stop = std::make_unique<Event>(Event::ResetMode::Manual);
    if (uint32_t r = slot.can.LoadDriver()) return r;

    {
        std::unique_lock guard(slot.libraryGuard);
        Library& lib = slot.library;
        lib = Library{};
        if (lib.module.LoadBeside(libraryName, reinterpret_cast<const void*>(&LayerAnchor)) !=
            Zov::Platform::LibraryStatus::Success)
            return PROT_CANT_LOAD_SPECIFIC_PROTOCOL_DLL;
        lib.config = lib.module.FunctionNamed<PFN_PConfig>(kPConfigName);
        lib.request = lib.module.FunctionNamed<PFN_POnServiceRequest>(kPOnServiceRequestName);
        lib.close = lib.module.FunctionNamed<PFN_PClose>(kPCloseName);
        if (!lib.config || !lib.request || !lib.close) return PROT_INTERFACEFUNCTION_UNKNOWN;
        lib.startFilter = lib.module.FunctionNamed<PFN_POnStartMsgFilter>(kPOnStartMsgFilterName);
        lib.stopFilter = lib.module.FunctionNamed<PFN_POnStopMsgFilter>(kPOnStopMsgFilterName);
        lib.response = lib.module.FunctionNamed<PFN_POnServiceResponse>(kPOnServiceResponseName);
    }
    // The open returns once the worker runs: a worker still starting when the layer is unloaded
    // (its handle never closed) would need the loader, which the unload holds while it waits for
    // the worker.
    auto started = std::make_shared<Event>(Event::ResetMode::Manual);
    try {
        slot.worker = std::thread([this, index, last = slot.started.load(), started] {
            WorkerStarted(index, *started);
            WorkerLoop(index, last);
        });
    } catch (const std::system_error&) {
        return PROT_SERVICE_THREAD_START_ERROR;
    }
    // A thread that was made runs: the open waits for it however long that takes.
    started->Wait(Event::kInfinite);
    return 0;
}

// Under the layer lock (but at unload). The worker is stopped before the library goes; it is
// idle here, as busy handles are not released.
void CZovProtLayer::Release(uint32_t index) {
    Slot& slot = slots_[index];
    slot.state = kFree;
    if (slot.worker.joinable()) {
        slot.stop->Set();
        slot.can.canBreakcanRead();  // a request blocked in a driver read ends sooner
        slot.worker.join();
    }
    {
        std::unique_lock guard(slot.libraryGuard);
        slot.library.module.Unload();
        slot.library = Library{};
    }
    slot.start.reset();
    slot.done.reset();
    slot.retrigger.reset();
    slot.stop.reset();
    slot.request = Request{};
    slot.can.SetOfflineMode(true);
}

uint32_t CZovProtLayer::Close(uint32_t handle) {
    if (handle == 0) return 0;
    if (!InRange(handle)) return PROT_HANDLE_OUT_OF_RANGE_ERROR;
    Slot& slot = slots_[handle - 1];
    PFN_PClose close = nullptr;
    {
        std::lock_guard lock(layerLock_);
        if (slot.state == kFree) return PROT_HANDLE_NOT_OPENED_ERROR;
        if (slot.state == kBusy) return PROT_HANDLE_IS_BUSY;
        slot.can.canBreakcanRead();
        close = slot.library.close;
    }
    if (close) {
        if (uint32_t r = close(handle, &slot.can)) return r;
    }
    std::lock_guard lock(layerLock_);
    if (slot.state == kFree) return PROT_HANDLE_NOT_OPENED_ERROR;
    if (slot.state == kBusy) return PROT_HANDLE_IS_BUSY;
    Release(handle - 1);
    return 0;
}

// ---- requests --------------------------------------------------------------------------

uint32_t CZovProtLayer::CallLibrary(uint32_t index) {
    Slot& slot = slots_[index];
    Request& r = slot.request;
    // The driver's receive setting follows the request's time-out: the library's frame reads
    // wait until a frame comes or this layer breaks them when the request's time is up.
    const uint32_t v = r.timeoutMs < 500 ? 11 : 500;
    const uint32_t instruction[6] = {kCanInstructionReceiveSetting, 0, v >> 8, v & 0xFF, v >> 8, v & 0xFF};
    slot.can.canInstruction(instruction);
    return slot.library.request(index + 1, r.request, r.requestLength, r.response, r.responseLength, &slot.can,
                                slot.retrigger.get(), r.timeoutMs);
}

// The worker's first step: its thread's own wait state is made (the first wait of a thread makes
// it), then the opener is told that the worker runs.
void CZovProtLayer::WorkerStarted(uint32_t index, Event& started) {
    Zov::Platform::SetCurrentThreadName("ZovProtWorker");
    slots_[index].stop->Wait(0ms);
    started.Set();
}

void CZovProtLayer::WorkerLoop(uint32_t index, uint32_t lastStarted) {
    Slot& slot = slots_[index];
    Event* const events[] = {slot.stop.get(), slot.start.get()};
    for (;;) {
        SpinWhile([&] { return slot.started.load(std::memory_order_acquire) == lastStarted; },
                  kWorkerLooksForRequest);
        // The stop event is the cancel of this wait.
        if (Event::WaitAny(events, Event::kInfinite) == 0) break;
        const uint32_t number = lastStarted = slot.request.number;
        const bool detached = slot.request.detached;
        const uint32_t result = CallLibrary(index);
        if (detached) {
            // Nobody waits for this one: give the handle back and drop the answer. Not under
            // the layer lock while the library runs: a close that stops this thread holds it.
            std::lock_guard lock(layerLock_);
            slot.request = Request{};
            if (slot.state == kBusy) slot.state = kOpen;
            continue;
        }
        {
            std::lock_guard lock(resultLock_);
            slot.result = result;
        }
        slot.done->Set();
        slot.finished.store(number, std::memory_order_release);
    }
    slot.done->Set();
}

uint32_t CZovProtLayer::AwaitRequest(uint32_t index, uint32_t number, uint32_t* pResponseLength,
                                     uint32_t timeoutMs) {
    Slot& slot = slots_[index];
    const milliseconds timeout(timeoutMs);
    const bool endless = timeoutMs == 0xFFFFFFFFu;  // the events' "without limit"
    auto deadline = steady_clock::now() + timeout;
    if (timeoutMs > 0)
        SpinWhile([&] { return slot.finished.load(std::memory_order_acquire) != number; },
                  std::min<microseconds>(kCallerLooksForAnswer, timeout));
    Event* const ends[] = {slot.done.get(), slot.retrigger.get()};
    bool granted = false;  // the time-out was given once more after a late wake-up
    for (;;) {
        const milliseconds left = endless ? Event::kInfinite
                                          : std::max(ceil<milliseconds>(deadline - steady_clock::now()), 0ms);
        int fired = Event::WaitAny(ends, left);
        if (fired == Event::kTimeout) {
            // A wait that woke well after its deadline was held up itself (the process stopped,
            // or the machine too loaded to run it): the library's signs of life were most likely
            // held up the same way while it is still within its own time for the answer. It gets
            // the full time-out once more to show it, as a sign of life would give it.
            const bool late = !endless && steady_clock::now() - deadline >= kLateWakeUp;
            if (late && !granted) {
                granted = true;
                deadline = steady_clock::now() + timeout;
                continue;
            }
            // The answer or a sign of life may have come just now: a last look before giving up.
            fired = Event::WaitAny(ends, 0ms);
            if (fired == Event::kTimeout) break;
        }
        if (fired == 0) {
            uint32_t result = 0;
            {
                std::lock_guard lock(resultLock_);
                result = std::exchange(slot.result, 0);
            }
            std::lock_guard lock(layerLock_);
            slot.state = kOpen;
            return result;
        }
        granted = false;
        deadline = steady_clock::now() + timeout;  // the library asked for more time
    }
    // Time-out: end a blocked driver read and tell the library to give up, then wait until it
    // has: a request never goes on alone.
    uint32_t result = slot.can.canBreakcanRead();
    if (result == 0x10008) result = 9;
    slot.retrigger->Set();
    if (result == KVADRALIB_CANT_LOAD_ZOVCANDRVDLL)
        trace_("\nZovProt.dll: canBreakcanRead could not called! 0x%08X", PROT_TIMEOUT_ERROR);
    // Reads that begin after the break are broken too, until the library returns.
    while (!slot.done->Wait(10ms)) slot.can.canBreakcanRead();
    if (pResponseLength) *pResponseLength = 0;
    {
        std::lock_guard lock(layerLock_);
        slot.state = kOpen;
    }
    trace_("\nZovProt.dll: Timeout Error 0x%08X", PROT_TIMEOUT_ERROR);
    return result ? result : PROT_TIMEOUT_ERROR;
}

uint32_t CZovProtLayer::Service(uint32_t handle, uint32_t wait, uint8_t* pRequest, uint32_t requestLength,
                                uint8_t* pResponse, uint32_t* pResponseLength, uint32_t timeoutMs) {
    if (!pRequest) return PROT_NULLPOINTER_ERROR;
    uint32_t number = 0;
    {
        std::lock_guard lock(layerLock_);
        if (wait == 0 && InRange(handle) && slots_[handle - 1].state == kBusy) return PROT_HANDLE_IS_BUSY;
        if (!InRange(handle)) return PROT_HANDLE_OUT_OF_RANGE_ERROR;
        Slot& slot = slots_[handle - 1];
        // A handle whose open failed has no worker to run the request.
        if (slot.state != kOpen || !slot.worker.joinable()) return PROT_HANDLE_NOT_OPENED_ERROR;
        Request& r = slot.request;
        r = Request{};
        r.timeoutMs = timeoutMs;
        r.number = number = slot.started.load(std::memory_order_relaxed) + 1;
        if (wait == 0) {
            r.detached = true;
            r.ownRequest.assign(pRequest, pRequest + requestLength);
            r.ownResponse.resize(pResponseLength ? std::max<uint32_t>(*pResponseLength, kProtResponseCapacity)
                                                 : kProtResponseCapacity);
            r.ownResponseLength = uint32_t(r.ownResponse.size());
            r.request = r.ownRequest.data();
            r.requestLength = requestLength;
            r.response = r.ownResponse.data();
            r.responseLength = &r.ownResponseLength;
        } else {
            r.request = pRequest;
            r.requestLength = requestLength;
            r.response = pResponse;
            r.responseLength = pResponseLength;
        }
        // A retrigger left over from the last request's time-out must not end this one.
        slot.retrigger->Reset();
        slot.start->Set();
        slot.started.store(number, std::memory_order_release);
        slot.state = kBusy;
    }
    if (wait == 0) return PROT_HANDLE_IS_BUSY;
    return AwaitRequest(handle - 1, number, pResponseLength, timeoutMs);
}

// ---- configuration, filters, responses -------------------------------------------------

uint32_t CZovProtLayer::Config(uint32_t handle, uint32_t protocolId, uint32_t configId, void* pInput,
                               void* pOutput) {
    if (handle == 0) return PROT_HANDLE_NOT_OPENED_ERROR;
    if (!InRange(handle)) return PROT_HANDLE_OUT_OF_RANGE_ERROR;
    std::lock_guard lock(layerLock_);
    Slot& slot = slots_[handle - 1];
    if (!slot.library.config) return PROT_INTERFACEFUNCTION_UNKNOWN;
    return slot.library.config(handle, protocolId, configId, pInput, pOutput, &slot.can);
}

uint32_t CZovProtLayer::StartMsgFilter(uint32_t handle, uint32_t filterType, uint8_t* mask, uint32_t maskSize,
                                       uint32_t maskTxFlags, uint8_t* pattern, uint32_t patternSize,
                                       uint32_t patternTxFlags, uint8_t* flowControl, uint32_t flowControlSize,
                                       uint32_t flowControlTxFlags, uint32_t* pFilterId) {
    if (handle == 0) return PROT_INTERFACEFUNCTION_UNKNOWN;
    if (!InRange(handle)) return PROT_HANDLE_OUT_OF_RANGE_ERROR;
    std::lock_guard lock(layerLock_);
    Slot& slot = slots_[handle - 1];
    if (!slot.library.startFilter) return PROT_INTERFACEFUNCTION_UNKNOWN;
    return slot.library.startFilter(handle, filterType, mask, maskSize, maskTxFlags, pattern, patternSize,
                                    patternTxFlags, flowControl, flowControlSize, flowControlTxFlags, pFilterId,
                                    &slot.can);
}

uint32_t CZovProtLayer::StopMsgFilter(uint32_t handle, uint32_t filterId) {
    if (handle == 0) return PROT_INTERFACEFUNCTION_UNKNOWN;
    if (!InRange(handle)) return PROT_HANDLE_OUT_OF_RANGE_ERROR;
    std::lock_guard lock(layerLock_);
    Slot& slot = slots_[handle - 1];
    if (!slot.library.stopFilter) return PROT_INTERFACEFUNCTION_UNKNOWN;
    return slot.library.stopFilter(handle, filterId, &slot.can);
}

uint32_t CZovProtLayer::Response(uint32_t handle, uint32_t a, uint32_t b, uint8_t* pData, uint32_t* pDataSize,
                                 uint32_t* pRxStatus, uint32_t* pExtraDataIndex, uint32_t* pTimestamp,
                                 uint32_t timeoutMs) {
    if (handle == 0) return PROT_INTERFACEFUNCTION_UNKNOWN;
    if (!InRange(handle)) return PROT_HANDLE_OUT_OF_RANGE_ERROR;
    Slot& slot = slots_[handle - 1];
    std::shared_lock guard(slot.libraryGuard);
    if (!slot.library.response) return PROT_INTERFACEFUNCTION_UNKNOWN;
    return slot.library.response(handle, a, b, pData, pDataSize, pRxStatus, pExtraDataIndex, pTimestamp, timeoutMs,
                                 &slot.can);
}
