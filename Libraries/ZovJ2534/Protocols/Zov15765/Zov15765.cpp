// The ISO 15765 protocol library: entry points of the protocol library interface, the
// per-handle configuration and the delivery of answers. Requests run through the ISO-TP
// transport (or, on K-Line, KWP 2000 framing) over the CAN driver access object the layer
// hands in, or through the handle's back-end: an outside interface library chosen at connect.

#include "BackEndSelection.h"
#include "IsoTpTransport.h"
#include "KLineOnCan.h"
#include "MemoryBlockRequest.h"
#include "Iso15765Config.h"
#include "SharedRequestQueue.h"
#include "Trace.h"

#include "Zov/J2534/PassThruPieces.h"
#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/Platform/Event.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#define ZOV15765_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace Zov::Iso15765;

constexpr uint32_t kProtocolIso15765 = 6;
constexpr uint32_t kProtocolIso14230 = 4;
constexpr uint32_t kAnswerChunk = 4000;
constexpr uint32_t kCanDrvApiTimeout = 0x10001;  // the access object's receive time-out  // pieces of an answer longer than one message
// Time the ECU gets between two written chunks of one memory area.
constexpr std::chrono::milliseconds kPauseBetweenWrites{100};

struct Handle {
    // Taken under the protocol layer's lock (configuration) or its library guard (answers), and
    // before the shared queue's named mutex and the CAN driver's locks; not held while a request
    // is on the bus. The whole chain of a request: ZovKVTDataCollection's Runtime/ZovKVTLockOrder.h.
    std::mutex lock;
    HandleConfig config;
    bool iso14230 = false;
    bool responseIdPrefix = false;
    std::vector<uint8_t> answer;
    size_t answerLength = 0;
    size_t readPosition = 0;
    uint32_t timestamp = 0;
    uint32_t queueIndex = 0;  // entry in the shared request queue, 0 none
    std::shared_ptr<BackEnd> backEnd;  // none: the CAN driver
    // kProtConfigAbandonQueuedRequests came: requests wait for no turn (not under `lock`, which a
    // request holds on the bus).
    std::atomic<bool> abandoned{false};

    void Reset() {
        config = HandleConfig{};
        iso14230 = false;
        responseIdPrefix = false;
        answer.clear();
        answer.shrink_to_fit();
        answerLength = readPosition = 0;
        timestamp = 0;
        abandoned = false;
    }
};

Handle gHandles[kProtHandleTable];

// The shared request queue, opened at the first configuration of any handle. Its names carry
// the virtual nets' domain, so independent sets of nets never queue behind each other.
std::mutex gQueueLock;
std::unique_ptr<SharedRequestQueue> gQueue;

SharedRequestQueue* Queue() {
    std::lock_guard lock(gQueueLock);
    if (!gQueue) {
        const char* domain = std::getenv("ZOV_CANDRV_DOMAIN");
        gQueue = SharedRequestQueue::Open(domain && *domain ? std::string(".") + domain : std::string());
    }
    return gQueue.get();
}

// At unload the entries of this process are freed, so no peer waits for them.
struct QueueEntriesRelease {
    ~QueueEntriesRelease();
} gQueueEntriesRelease;

// How long a request waits for its turn when the configuration does not ask it to wait as long
// as it takes: the request's own time-out (P2) starts only once it is sent, and a peer ahead
// holds the ECU for at most its exchange (a few P2*, or an ECU that keeps answering "response
// pending"), so this is what a caller waits before it hears that the ECU is busy.
constexpr std::chrono::seconds kQueueWaitLimit{30};

// How long the request next in line watches for its turn awake, once, before it sleeps until
// woken: on a fast bus with a quick ECU the exchange ahead ends within it, and the request goes
// on the bus right behind it instead of a thread's wake-up later (on a loaded machine 50-150 us,
// against about 400 us of a single-frame exchange at 500 kbit/s). Never longer than half the
// interval of the caller's signs of life.
constexpr std::chrono::microseconds kNextInLineWatch{1000};

// Waits for the handle's turn among the peers of its queue entry. The caller's time-out does not
// run meanwhile: the retrigger event is set every quarter of it. Its cancel (the event set when
// its time-out passed anyway) ends the wait with kTimeout, as does kQueueWaitLimit, unless
// `keepAlive` asks to wait as long as it takes. The caller can only give up a whole time-out
// after it last took the library's sign of life, so the event found set sooner than that after
// the library set it is still the library's own. The handle's abandon (its owner is ending) ends
// the wait with kTimeout too, whatever `keepAlive` says.
uint32_t WaitForTurn(SharedRequestQueue& queue, uint32_t index, bool keepAlive, Zov::Platform::Event* retrigger,
                     uint32_t timeoutMs, const std::atomic<bool>& abandoned) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const std::chrono::milliseconds timeout(timeoutMs);
    const auto signEvery = std::max<std::chrono::milliseconds>(timeout / 4, std::chrono::milliseconds(1));
    std::optional<Clock::time_point> lastSign;
    uint32_t ticket = queue.TakeTicket(index);
    bool watchedAwake = false;
    while (ticket != 1) {
        if (ticket == 0) return kInvalidConfigCall;  // the table's lock could not be taken
        if (ticket == 2 && !watchedAwake) {
            watchedAwake = true;
            const auto watch = std::min<std::chrono::microseconds>(kNextInLineWatch, signEvery / 2);
            if (queue.SpinWhileNextInLine(index, watch)) break;
        }
        queue.WaitForTurnSignal(index, std::min<std::chrono::milliseconds>(signEvery, std::chrono::milliseconds(10)));
        if (abandoned.load()) {
            queue.GiveBack(index);
            return kTimeout;
        }
        const auto now = Clock::now();
        if (!keepAlive) {
            const bool cancelled = retrigger && retrigger->IsSet() && (!lastSign || now - *lastSign >= timeout);
            if (cancelled || now - start >= kQueueWaitLimit) {
                queue.GiveBack(index);
                return kTimeout;
            }
        }
        if (retrigger && (!lastSign || now - *lastSign >= signEvery)) {
            retrigger->Set();
            lastSign = now;
        }
        ticket = queue.ReadTicket(index);
    }
    if (keepAlive && retrigger) retrigger->Set();
    return 0;
}

Handle* Find(uint32_t handle) { return handle >= 1 && handle <= kProtHandleTable ? &gHandles[handle - 1] : nullptr; }

// The driver's baud index for a bit rate; rates the driver does not know run at 250 kbit/s.
uint32_t BaudIndex(uint32_t rate) {
    static constexpr uint32_t kRates[] = {1000000, 800000, 500000, 250000, 125000, 100000, 50000, 20000};
    if (rate >= 0x80000000u) return rate;  // a driver-specific setting, passed as it stands
    for (uint32_t i = 0; i < std::size(kRates); ++i)
        if (kRates[i] == rate) return i;
    Trace("\nZov15765.dll: Baudrate not supported! Set to default 250kBd!");
    return 3;
}

uint32_t SetBaudrate(Handle& h, uint32_t rate, IZovCanDrvApi* can) {
    const uint32_t r = can->canSetBaudrate(h.iso14230 ? rate : BaudIndex(rate));
    if (r) Trace("\nZov15765.dll: canSetBaudrate failed! erg = 0x%08X", r);
    return r;
}

uint32_t Connect(Handle& h, const uint32_t* record, IZovCanDrvApi* can) {
    const uint32_t net = record[0], baud = record[1];
    if (gQueue) gQueue->SetNet(h.queueIndex, net);
    h.config.dataRate = baud;
    if (!h.backEnd) {
        BackEndChoice choice = ChooseBackEnd(net, h.iso14230, baud);
        if (choice.result) return choice.result;
        h.backEnd = std::move(choice.backEnd);
    }
    if (h.backEnd) return 0;
    if (!can) return kNullParameter;
    if (uint32_t r = can->canOpen(net, 0, 0, 1000, 0)) {
        Trace("\nZov15765.dll: canOpen failed! erg = 0x%08X", r);
        return r;
    }
    if (uint32_t r = SetBaudrate(h, baud, can)) return r;
    return h.iso14230 ? 0 : can->SetSTmin(0);
}

uint32_t SetConfig(Handle& h, const SConfigList& list, IZovCanDrvApi* can) {
    if (list.count && !list.records) return kNullParameter;
    if (h.backEnd)
        if (uint32_t r = h.backEnd->ForwardConfig(list, h.config)) return r;
    for (uint32_t i = 0; i < list.count; ++i) {
        const SConfig& record = list.records[i];
        uint32_t* field = h.config.Field(record.parameter);
        if (!field) {
            Trace("\nZov15765.dll: Unknown Parameter in SCONFIG! %08X", record.parameter);
            return kInvalidConfigCall;
        }
        // A back-end takes a new rate from the forwarded list or at its configuration.
        if (record.parameter == Param::DATA_RATE && record.value != h.config.dataRate && !h.backEnd && can &&
            can->GetHandle())
            if (uint32_t r = SetBaudrate(h, record.value, can)) return r;
        *field = record.value;
    }
    if (gQueue)
        gQueue->SetKey(h.queueIndex, h.config.requestId, uint8_t(h.config.extendedAddress),
                       h.config.extendedAddressing != 0);
    return h.backEnd ? h.backEnd->Configure(h.config) : 0;
}

QueueEntriesRelease::~QueueEntriesRelease() {
    if (!gQueue) return;
    for (Handle& h : gHandles)
        if (h.queueIndex) gQueue->Free(h.queueIndex);
}

}  // namespace

ZOV15765_EXPORT uint32_t PConfig(uint32_t handle, uint32_t protocolId, uint32_t configId, void* pInput,
                                 void* /*pOutput*/, IZovCanDrvApi* can) {
    ReadTraceSwitch();
    Handle* h = Find(handle);
    if (!h) return kInvalidConfigCall;
    if (protocolId != kProtocolIso15765 && protocolId != kProtocolIso14230) return kUnknownProtocolId;
    if (configId == kProtConfigAbandonQueuedRequests) {
        h->abandoned = true;
        return 0;
    }
    if (!pInput) return kNullParameter;
    SharedRequestQueue* queue = Queue();
    if (!queue) return kInvalidConfigCall;
    std::lock_guard lock(h->lock);
    // A full table leaves the handle without an entry; its requests then fail.
    if (!h->queueIndex) h->queueIndex = queue->Claim(handle);
    h->iso14230 = protocolId == kProtocolIso14230;
    switch (configId) {
        case kProtConfigNetBaudrate: return Connect(*h, static_cast<const uint32_t*>(pInput), can);
        case kProtConfigLibraryFlag: h->responseIdPrefix = *static_cast<const uint32_t*>(pInput) != 0; return 0;
        case kProtConfigSetConfig: return SetConfig(*h, *static_cast<const SConfigList*>(pInput), can);
        default: return kUnknownIoctlId;
    }
}

ZOV15765_EXPORT uint32_t POnServiceRequest(uint32_t handle, uint8_t* pRequest, uint32_t requestLength,
                                           uint8_t* /*pResponse*/, uint32_t* pResponseLength, IZovCanDrvApi* can,
                                           ZovRetriggerEvent* retrigger, uint32_t timeoutMs) {
    Handle* h = Find(handle);
    if (!h) return kInvalidConfigCall;
    auto early = [&](uint32_t code) {
        if (pResponseLength) *pResponseLength = 0;
        return code;
    };
    if (!pRequest) return early(kNullParameter);
    std::unique_lock lock(h->lock);
    const bool kline = h->iso14230;
    if (kline ? requestLength == 0 : requestLength <= 4) return early(kInvalidSize);
    if (!h->queueIndex || !gQueue) return early(kInvalidConfigCall);
    if (kline && !h->backEnd && !can) return early(kNullParameter);  // no line to talk on
    const HandleConfig config = h->config;
    const bool prefix = h->responseIdPrefix;
    const uint32_t queueIndex = h->queueIndex;
    const std::shared_ptr<BackEnd> backEnd = h->backEnd;
    h->answerLength = h->readPosition = 0;
    lock.unlock();

    if (uint32_t r = WaitForTurn(*gQueue, queueIndex, config.keepAliveInQueue != 0, retrigger, timeoutMs,
                                 h->abandoned))
        return early(r);

    // The K-Line is woken once for the process; a failed transaction wakes it again.
    auto initKLine = [&] {
        return backEnd ? backEnd->InitKLine(config, retrigger) : InitKLineOnCan(config, can, retrigger);
    };
    if (kline && !KLineInitialised() && !(backEnd && backEnd->InitialisesItself()))
        if (uint32_t r = initKLine()) {
            gQueue->GiveBack(queueIndex);
            return early(r);
        }
    // One request through the handle's transport, its answer ending with the time stamp.
    auto run = [&](const uint8_t* request, uint32_t length, std::vector<uint8_t>& out, bool withPrefix) {
        if (!kline) {
            if (backEnd) return backEnd->Transact(config, request, length, out, retrigger, timeoutMs);
            return RunTransaction(TransactionInput{config, withPrefix, timeoutMs}, request, length, out, can, retrigger);
        }
        auto once = [&] {
            out.clear();
            return backEnd ? backEnd->Transact(config, request, length, out, retrigger, timeoutMs)
                           : KLineTransactOnCan(config, request, length, out, can, retrigger, timeoutMs);
        };
        uint32_t r = once();
        if ((r == kCanDrvApiTimeout || r == kTimeout) && !(backEnd && backEnd->InitialisesItself())) {
            SetKLineInitialised(false);
            if (initKLine() == 0) r = once();
        }
        return r;
    };

    std::vector<uint8_t> answer;
    answer.reserve(kProtResponseCapacity);
    uint32_t timestamp = 0;
    bool stamped = false;
    // The transaction's answer ends with the time stamp of its last frame: kept apart.
    auto transact = [&](const TransactionInput& in, const uint8_t* request, uint32_t length, std::vector<uint8_t>& out) {
        const uint32_t r = run(request, length, out, in.responseIdPrefix);
        if (out.size() > Zov::J2534::Pieces::kTimeStampBytes) {
            const auto split = Zov::J2534::Pieces::SplitTimeStamp(out);
            timestamp = split->stamp;
            stamped = true;
            out.resize(split->bytes.size());
        }
        return r;
    };
    const uint32_t header = kline ? 0 : config.extendedAddressing ? 5 : 4;
    const bool memoryBlock = requestLength > header && pRequest[header] == kMemoryBlockService && config.sendServiceFF != 1;
    uint32_t result;
    if (!memoryBlock) {
        result = transact(TransactionInput{config, prefix, timeoutMs}, pRequest, requestLength, answer);
    } else if (requestLength <= 9) {
        result = kInvalidSize;
    } else {
        // The sub-answers are the library's to read; the whole list is answered at the end.
        MemoryBlockIo io;
        // A long list runs longer than the request's time-out: every answered chunk tells the
        // caller that the library is still working.
        io.transact = [&](const std::vector<uint8_t>& sub, std::vector<uint8_t>& subAnswer) {
            const uint32_t r =
                transact(TransactionInput{config, false, timeoutMs}, sub.data(), uint32_t(sub.size()), subAnswer);
            if (r == 0 && retrigger) retrigger->Set();
            return r;
        };
        io.betweenWrites = [retrigger] {
            std::this_thread::sleep_for(kPauseBetweenWrites);
            if (retrigger) retrigger->Set();
        };
        result = RunMemoryBlockRequest(pRequest, requestLength, header, io, answer);
    }
    gQueue->GiveBack(queueIndex);
    lock.lock();
    if (stamped) h->timestamp = timestamp;
    h->answer = std::move(answer);
    h->answerLength = h->answer.size();
    if (pResponseLength) *pResponseLength = uint32_t(h->answerLength);
    return result;
}

ZOV15765_EXPORT uint32_t POnServiceResponse(uint32_t handle, uint32_t, uint32_t, uint8_t* pData,
                                            uint32_t* pDataSize, uint32_t* /*pRxStatus*/, uint32_t* pExtraDataIndex,
                                            uint32_t* pTimestamp, uint32_t /*timeoutMs*/, IZovCanDrvApi*) {
    Handle* h = Find(handle);
    if (!h || !pData || !pDataSize) return kNullParameter;
    std::lock_guard lock(h->lock);
    if (h->answerLength == 0) return kNullParameter;
    if (h->answerLength <= kProtResponseCapacity) {
        std::memcpy(pData, h->answer.data(), h->answerLength);
        *pDataSize = uint32_t(h->answerLength);
        if (pExtraDataIndex) *pExtraDataIndex = 0;
        h->answerLength = 0;
    } else {
        const size_t remaining = h->answerLength - h->readPosition;
        const size_t chunk = std::min<size_t>(kAnswerChunk, remaining);
        std::memcpy(pData, h->answer.data() + h->readPosition, chunk);
        if (chunk < remaining) {
            for (int i = 0; i < 4; ++i) pData[chunk + i] = uint8_t(remaining >> (8 * i));
            if (pExtraDataIndex) *pExtraDataIndex = uint32_t(chunk);
            *pDataSize = uint32_t(chunk + 4);
            h->readPosition += chunk;
        } else {
            *pDataSize = uint32_t(chunk);
            h->readPosition = h->answerLength = 0;
        }
    }
    if (pTimestamp) *pTimestamp = h->timestamp;
    return 0;
}

ZOV15765_EXPORT uint32_t PClose(uint32_t handle, IZovCanDrvApi* can) {
    Handle* h = Find(handle);
    if (!h) return kInvalidConfigCall;
    std::lock_guard lock(h->lock);
    const bool iso14230 = h->iso14230;
    if (h->queueIndex && gQueue) gQueue->Free(h->queueIndex);
    h->queueIndex = 0;
    h->Reset();
    if (std::shared_ptr<BackEnd> backEnd = std::move(h->backEnd)) return backEnd->Close();
    if (!can) return 0;
    if (!iso14230) can->SetSTmin(0);
    const uint32_t r = can->canClose();
    if (r) Trace("\nZov15765.dll: PClose canClose! Handle: 0x%08X", uint32_t(can->GetHandle()));
    return r;
}
