// The ISO 15765 protocol library: entry points of the protocol library interface, the
// per-handle configuration and the delivery of answers. Requests run through the ISO-TP
// transport (or, on K-Line, KWP 2000 framing) over the CAN driver access object the layer
// hands in, or through the handle's back-end: an outside interface library chosen at connect.
// A request first waits for its turn in the shared request queue (QueueTurn.h), then runs as a
// ServiceRequest (ServiceRequest.h) without the handle's lock.

#include "BackEndSelection.h"
#include "InterfaceTransport.h"
#include "Iso15765Config.h"
#include "QueueTurn.h"
#include "ServiceRequest.h"
#include "SharedRequestQueue.h"
#include "Trace.h"

#include "Zov/J2534/PassThruCodes.h"
#include "Zov/J2534/ProtocolLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#define ZOV15765_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace Zov::Iso15765;

constexpr uint32_t kAnswerChunk = 4000;  // pieces of an answer longer than one message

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
    // The response identifier the driver's receive filter was last set for (IsoTpTransport.h).
    uint32_t receiveFilter = 0;

    // The driver handle goes with the handle's close: so does its filter.
    void Reset() {
        config = HandleConfig{};
        receiveFilter = 0;
        iso14230 = false;
        responseIdPrefix = false;
        answer.clear();
        answer.shrink_to_fit();
        answerLength = readPosition = 0;
        timestamp = 0;
    }
};

Handle gHandles[kProtHandleTable];

// The shared request queue, opened at the first configuration of any handle (its table made by
// the CAN driver through the call's access object when no process has it). Its names carry the
// virtual nets' domain, so independent sets of nets never queue behind each other.
std::mutex gQueueLock;
std::unique_ptr<SharedRequestQueue> gQueue;

// 0 once the queue is open, else why it is not.
uint32_t OpenQueue(IZovCanDrvApi* can) {
    std::lock_guard lock(gQueueLock);
    if (gQueue) return 0;
    const char* domain = std::getenv("ZOV_CANDRV_DOMAIN");
    uint32_t refused = 0;
    gQueue = SharedRequestQueue::Open(can, domain && *domain ? std::string(".") + domain : std::string(), refused);
    if (gQueue) return 0;
    if (!refused) return kInvalidConfigCall;
    Trace("\nZov15765.dll: canOpen failed! erg = 0x%08X", refused);
    return refused;
}

// At unload the entries of this process are freed, so no peer waits for them.
struct QueueEntriesRelease {
    ~QueueEntriesRelease();
} gQueueEntriesRelease;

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
    // A handle served by a back-end connects on it again, unless it moves to another net of the
    // same kind; the handle leaves its back-end first then.
    if (h.backEnd) {
        if (const std::optional<uint32_t> again = h.backEnd->ConnectAgain(net, baud)) return *again;
        std::exchange(h.backEnd, nullptr)->Close();
    }
    BackEndChoice choice = ChooseBackEnd(net, h.iso14230, baud);
    if (choice.result) return choice.result;
    h.backEnd = std::move(choice.backEnd);
    if (h.backEnd) return 0;
    if (!can) return kNullParameter;
    if (uint32_t r = can->canOpen(net, 0, 0, 1000, 0)) {
        Trace("\nZov15765.dll: canOpen failed! erg = 0x%08X", r);
        return r;
    }
    if (uint32_t r = SetBaudrate(h, baud, can)) return r;
    return h.iso14230 ? 0 : can->SetSTmin(0);
}

// SET_CONFIG switches the transport on with 0 for the net flag, on every net.
uint32_t SwitchInterfaceTransport(const Handle& h, bool on, IZovCanDrvApi* can) {
    if (!can) return kNullParameter;
    return on ? InterfaceTransportOn(can, h.config.requestId, h.config.responseId, 0, h.config.ids29Bit == 1)
              : InterfaceTransportOff(can, TransportNetFlag(can));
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
        // A new rate is set at once, on the back-end (which may take it from the forwarded list or
        // at its configuration instead) or on the CAN driver; a rate refused (on the driver, its
        // handle not open before the connect, for one) is not stored.
        if (record.parameter == Param::DATA_RATE && record.value != h.config.dataRate) {
            if (h.backEnd) {
                if (uint32_t r = h.backEnd->ChangeRate(record.value)) return r;
            } else {
                if (!can) return kNullParameter;
                if (uint32_t r = SetBaudrate(h, record.value, can)) return r;
            }
        }
        // The interface's own transport follows at once, with the identifiers stored so far, on
        // the access object of every handle that has it to itself (RP1210 handles too). A handle
        // on the CAN driver leaves flow control to the interface while the value is 1, so there
        // a refused switch is returned and the value not stored; an RP1210 handle's requests go
        // to its library whatever the interface does.
        if (record.parameter == Param::TRANSPORT_IN_INTERFACE && record.value != h.config.transportInInterface &&
            (!h.backEnd || h.backEnd->Kind() == BackEndKind::kRp1210)) {
            const uint32_t r = SwitchInterfaceTransport(h, record.value == 1, can);
            if (r && !h.backEnd) return r;
        }
        *field = record.value;
    }
    if (gQueue)
        gQueue->SetKey(h.queueIndex, h.config.requestId, uint8_t(h.config.extendedAddress),
                       h.config.extendedAddressing != 0);
    return h.backEnd ? h.backEnd->Configure(h.config) : 0;
}

// A request refused before anything was done (no request, or one too short to name a service):
// the caller's answer length says there is no answer. Every other request leaves the caller's
// answer area and length alone; its answer is fetched with POnServiceResponse.
uint32_t NoAnswer(uint32_t* pResponseLength, uint32_t code) {
    if (pResponseLength) *pResponseLength = 0;
    return code;
}

// Under the handle's lock: the request's answer, and the time stamp when it brought one, become
// the handle's, for POnServiceResponse.
void KeepAnswer(Handle& h, ServiceRequest& request) {
    if (request.timestamp) h.timestamp = *request.timestamp;
    h.receiveFilter = request.receiveFilter;
    h.answer = std::move(request.answer);
    h.answerLength = h.answer.size();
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
    if (protocolId != Zov::J2534::PROTOCOL_ISO15765 && protocolId != Zov::J2534::PROTOCOL_ISO14230) return kUnknownProtocolId;
    {
        // Every call with a known ProtocolID says which one the handle serves.
        std::lock_guard lock(h->lock);
        h->iso14230 = protocolId == Zov::J2534::PROTOCOL_ISO14230;
    }
    if (!pInput) return kNullParameter;
    if (uint32_t r = OpenQueue(can)) return r;
    std::lock_guard lock(h->lock);
    // A full table leaves the handle without an entry; its requests then fail.
    if (!h->queueIndex) h->queueIndex = gQueue->Claim();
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
    if (!pRequest) return NoAnswer(pResponseLength, kNullParameter);
    std::unique_lock lock(h->lock);
    const bool kline = h->iso14230;
    if (kline ? requestLength == 0 : requestLength <= 4) return NoAnswer(pResponseLength, kInvalidSize);
    if (!h->queueIndex || !gQueue) return kInvalidConfigCall;
    // K-Line goes through the back-end only when it carries K-Line; else through the CAN driver.
    std::shared_ptr<BackEnd> backEnd = !kline || (h->backEnd && h->backEnd->CarriesKLine()) ? h->backEnd : nullptr;
    if (kline && !backEnd && !can) return kNullParameter;  // no line to talk on
    ServiceRequest request{.config = h->config,
                           .kline = kline,
                           .responseIdPrefix = h->responseIdPrefix,
                           .backEnd = std::move(backEnd),
                           .can = can,
                           .retrigger = retrigger,
                           .timeoutMs = timeoutMs,
                           .receiveFilter = h->receiveFilter};
    const uint32_t queueIndex = h->queueIndex;
    h->answerLength = h->readPosition = 0;
    lock.unlock();

    if (uint32_t r = WaitForTurn(*gQueue, queueIndex, request.config.keepAliveInQueue != 0, retrigger, timeoutMs))
        return r;
    // The K-Line is woken once for the process; a failed transaction wakes it again.
    if (uint32_t r = request.WakeKLine()) {
        gQueue->GiveBack(queueIndex);
        return r;
    }
    const uint32_t result = request.Run(pRequest, requestLength);
    gQueue->GiveBack(queueIndex);
    lock.lock();
    KeepAnswer(*h, request);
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
    if (h->config.transportInInterface == 1 && can) InterfaceTransportOff(can, TransportNetFlag(can));
    h->Reset();
    // A D-PDU handle is the API's alone; an RP1210 handle leaves its client and then closes the
    // access object as a CAN driver handle does; a J2534 handle resets the interface's separation
    // time before its library closes.
    const std::shared_ptr<BackEnd> backEnd = std::move(h->backEnd);
    if (backEnd && backEnd->Kind() == BackEndKind::kDPduApi) return backEnd->Close();
    if (backEnd && backEnd->Kind() == BackEndKind::kRp1210) backEnd->Close();
    if (!iso14230 && can) can->SetSTmin(0);
    if (backEnd && backEnd->Kind() == BackEndKind::kJ2534) return backEnd->Close();
    if (!can) return 0;
    const uint32_t r = can->canClose();
    if (r) Trace("\nZov15765.dll: PClose canClose! Handle: 0x%08X", uint32_t(can->GetHandle()));
    return r;
}
