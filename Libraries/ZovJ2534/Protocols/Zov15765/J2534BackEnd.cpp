// The SAE J2534 library back-end of the ISO 15765 library.

#include "J2534BackEnd.h"

#include "KLineFrame.h"
#include "KLineLog.h"

#include "Zov/J2534/DiagAnswer.h"
#include "Zov/J2534/PassThruCodes.h"
#include "Zov/J2534/PassThruPieces.h"
#include "Zov/Platform/Event.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace Zov::Iso15765 {
namespace {

// J2534 values used here.
constexpr uint32_t kIoctlSetConfig = Zov::J2534::IOCTL_SET_CONFIG;
constexpr uint32_t kIoctlFastInit = 5;
constexpr uint32_t kIoctlClearRxBuffer = Zov::J2534::IOCTL_CLEAR_RX_BUFFER;
constexpr uint32_t kIoctlClearMsgFilters = Zov::J2534::IOCTL_CLEAR_MSG_FILTERS;
constexpr uint32_t kPassFilter = Zov::J2534::PASS_FILTER;
constexpr uint32_t kFlowControlFilter = 3;
constexpr uint32_t kP1Max = 7, kP3Min = 10, kP4Min = 12;
constexpr uint32_t kLibraryTimeout = Zov::J2534::ERR_TIMEOUT;

constexpr uint32_t kConnectIso14230 = 0x200;
constexpr uint32_t kConnectIso15765 = 0x800;
constexpr uint32_t kTxFramePad = 0x40;
constexpr uint32_t kTxExtendedAddress = 0x80;
constexpr uint32_t kTx29Bit = 0x100;
constexpr uint32_t kTxNoChecksum = 0x200;  // the frame carries its own checksum

constexpr uint32_t kRxEcho = 0x01;
constexpr uint32_t kRxFirstFrame = 0x02;
constexpr uint32_t kRxTxDone = 0x08;
constexpr uint32_t kRxPaddingError = 0x10;
constexpr uint32_t kRxSkipped = 0x1000000 | kRxFirstFrame | kRxTxDone;

// Connect and K-Line traffic of all J2534 objects of the library.
std::mutex gProcessLock;

// Most significant byte first, as the message data carry a CAN identifier: 0x7E8 becomes 00 00 07
// E8.
void PutId(uint8_t* at, uint32_t id) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(id >> (24 - 8 * i));
}

}  // namespace

// Members initialise in declaration order, so deviceName_ has taken the string before api_ is
// built from it; the parameter itself has been moved from by then.
J2534BackEnd::J2534BackEnd(std::string deviceName, uint32_t protocolId, bool iso14230)
    : deviceName_(std::move(deviceName)), api_(std::make_unique<CZov44J32Api>(deviceName_, protocolId)),
      iso14230_(iso14230) {
    KLineLog::Acquire();
}

// Destroys api_ here rather than with the other members after the body, so that it is gone before
// this object gives up its use of the log.
J2534BackEnd::~J2534BackEnd() {
    api_.reset();
    KLineLog::Release();
}

uint32_t J2534BackEnd::Connect(uint32_t baudRate) {
    std::lock_guard lock(gProcessLock);
    return api_->Open(deviceName_, api_->ProtocolId(),
                      iso14230_ ? kConnectIso14230 : kConnectIso15765, baudRate);
}

// Must not take gProcessLock: InitKLine calls this while holding it, and a std::mutex cannot be
// locked twice by one thread. The local vector keeps the records alive for the length of the call.
uint32_t J2534BackEnd::SetConfig(std::initializer_list<SConfig> records) {
    std::vector<SConfig> list(records);
    SConfigList input{uint32_t(list.size()), list.data()};
    return api_->Ioctl(kIoctlSetConfig, &input, nullptr);
}

// Sends a selection of the list. A data rate goes out only where it differs from the stored one,
// block size and separation time only on CAN, and other parameters are dropped without an error.
// With 500000 stored, DATA_RATE 500000 and ISO15765_BS 8 send just the block size on CAN; on
// K-Line they send just the three fixed timings. On CAN the selection may be empty and is still
// sent.
uint32_t J2534BackEnd::ForwardConfig(const SConfigList& list, const HandleConfig& stored) {
    std::vector<SConfig> out;
    if (iso14230_) out = {{kP1Max, 10}, {kP3Min, 20}, {kP4Min, 0}};
    for (uint32_t i = 0; i < list.count; ++i) {
        const SConfig& r = list.records[i];
        if (r.parameter == Param::DATA_RATE ? r.value != stored.dataRate
                                            : !iso14230_ && (r.parameter == Param::ISO15765_BS ||
                                                             r.parameter == Param::ISO15765_STMIN))
            out.push_back(r);
    }
    SConfigList input{uint32_t(out.size()), out.data()};
    return api_->Ioctl(kIoctlSetConfig, &input, nullptr);
}

uint32_t J2534BackEnd::Configure(const HandleConfig& config) {
    if (uint32_t r = api_->Ioctl(kIoctlClearMsgFilters, nullptr, nullptr)) return r;
    PASSTHRU_MSG mask{}, pattern{}, flow{};
    mask.ProtocolID = pattern.ProtocolID = flow.ProtocolID = api_->ProtocolId();
    uint32_t filterId = 0;
    if (iso14230_) {
        std::lock_guard lock(gProcessLock);
        // Mask byte 0 stays zero, so the format byte is not compared. Answers run from ECU to
        // tester, hence the tester is the target in byte 1 and the ECU the source in byte 2: with
        // tester F1 and ECU 10, frames beginning xx F1 10 pass.
        mask.DataSize = pattern.DataSize = 3;
        mask.Data[1] = mask.Data[2] = 0xFF;
        pattern.Data[1] = KLineTester(config.requestId);
        pattern.Data[2] = KLineEcu(config.responseId);
        if (uint32_t r = api_->StartMsgFilter(kPassFilter, &mask, &pattern, nullptr, &filterId)) return r;
        return api_->Ioctl(kIoctlClearRxBuffer, nullptr, nullptr);
    }
    const uint32_t flags = (config.ids29Bit ? kTx29Bit : 0) | (config.exactLength == 0 ? kTxFramePad : 0);
    mask.TxFlags = pattern.TxFlags = flow.TxFlags = flags;
    mask.DataSize = pattern.DataSize = flow.DataSize = 4;
    // All 32 bits are compared, so only the response identifier matches; the request identifier is
    // the one the device puts on the flow control frames it sends for that answer.
    PutId(mask.Data, 0xFFFFFFFF);
    PutId(pattern.Data, config.responseId);
    PutId(flow.Data, config.requestId);
    return api_->StartMsgFilter(kFlowControlFilter, &mask, &pattern, &flow, &filterId);
}

uint32_t J2534BackEnd::Transact(const HandleConfig& config, const uint8_t* request, uint32_t length,
                                std::vector<uint8_t>& answer, Platform::Event* retrigger, uint32_t timeoutMs) {
    return iso14230_ ? TransactKLine(config, request, length, answer, retrigger, timeoutMs)
                     : TransactCan(config, request, length, answer, retrigger, timeoutMs);
}

// Locks only this handle, so CAN transactions of other handles can run meanwhile. timeoutMs
// applies to each write and read separately, and a response pending leads to another read, so the
// whole call can last longer.
uint32_t J2534BackEnd::TransactCan(const HandleConfig& config, const uint8_t* request, uint32_t length,
                                   std::vector<uint8_t>& answer, Platform::Event* retrigger, uint32_t timeoutMs) {
    std::lock_guard lock(lock_);
    const uint32_t header = config.extendedAddressing ? 5 : 4;
    // At least the service id must follow the identifier bytes, since it is read below even for a
    // receive-only request: without extended addressing 5 bytes is the shortest length accepted.
    if (length <= header || length > PASSTHRU_MSG_DATA_SIZE) return kInvalidSize;
    const uint8_t service = request[header];
    auto msg = std::make_unique<PASSTHRU_MSG>();
    if (!config.receiveOnly) {
        *msg = PASSTHRU_MSG{};
        msg->ProtocolID = api_->ProtocolId();
        msg->TxFlags = (config.exactLength == 0 ? kTxFramePad : 0) | (config.ids29Bit ? kTx29Bit : 0) |
                       (config.extendedAddressing ? kTxExtendedAddress : 0);
        msg->DataSize = length;
        std::memcpy(msg->Data, request, length);
        // Removes messages left from an earlier exchange before the write, so that they cannot be
        // read as this request's answer.
        if (uint32_t r = api_->Ioctl(kIoctlClearRxBuffer, nullptr, nullptr)) return r;
        uint32_t count = 1;
        if (api_->WriteMsgs(msg.get(), &count, timeoutMs) != 0) return kTimeout;
    }
    // The transmission confirmed; a receive-only request sent nothing and waits for no confirmation.
    bool sent = config.receiveOnly != 0;
    for (;;) {
        uint32_t count = 1;
        if (api_->ReadMsgs(msg.get(), &count, timeoutMs) != 0 || count != 1) return kTimeout;
        if (!sent) {
            sent = (msg->RxStatus & kRxTxDone) != 0;
            continue;
        }
        if (msg->RxStatus & kRxSkipped) continue;
        if (msg->RxStatus & kRxPaddingError) return kUnknownProtocol;
        if (msg->DataSize > PASSTHRU_MSG_DATA_SIZE || msg->ExtraDataIndex >= msg->DataSize) return kInvalidSize;
        answer.assign(msg->Data + msg->ExtraDataIndex, msg->Data + msg->DataSize);
        // Measured before the stamp is appended; otherwise a cut response such as 7F 22 would be
        // classified with a stamp byte in place of its code.
        const size_t size = answer.size();
        Zov::J2534::Pieces::AppendTimeStamp(answer, msg->Timestamp / 100);
        // On CAN: a negative response cut before its code or for another service is a protocol
        // error; response pending for the request restarts the wait, without a bound.
        const Zov::J2534::DiagAnswer classified = Zov::J2534::ClassifyAnswer(answer.data(), size);
        // For a request with service 22, 7F 22 31 ends in kNegResponse, 7F 22 78 reads again and
        // 7F 10 31 is kUnknownProtocol.
        if (!classified.StartsNegative()) return 0;
        if (!classified.NegativeFor(service)) return kUnknownProtocol;
        if (!classified.PendingFor(service)) return kNegResponse;
        if (retrigger) retrigger->Set();
        // If the next read times out, the caller is not left with the pending response in the
        // buffer.
        answer.clear();
    }
}

uint32_t J2534BackEnd::InitKLine(const HandleConfig& config, Platform::Event* retrigger) {
    std::lock_guard lock(gProcessLock);
    // Initialisation runs with its own timings; the request timings are put back after the device
    // has woken the line.
    if (uint32_t r = SetConfig({{kP3Min, 150}, {kP1Max, 40}})) return r;
    if (retrigger) retrigger->Set();
    const uint8_t start = kStartCommunication;
    const std::vector<uint8_t> frame =
        BuildKLineFrame(KLineEcu(config.responseId), KLineTester(config.requestId), &start, 1);
    auto in = std::make_unique<PASSTHRU_MSG>();
    auto out = std::make_unique<PASSTHRU_MSG>();
    *in = PASSTHRU_MSG{};
    *out = PASSTHRU_MSG{};
    in->ProtocolID = api_->ProtocolId();
    in->TxFlags = kTxNoChecksum;
    in->DataSize = uint32_t(frame.size());
    std::memcpy(in->Data, frame.data(), frame.size());
    // The reply's contents are not examined; the call's result alone decides. Only the library's
    // time-out is translated, other codes reach the caller unchanged.
    if (uint32_t r = api_->Ioctl(kIoctlFastInit, in.get(), out.get())) return r == kLibraryTimeout ? kTimeout : r;
    SetKLineInitialised(true);
    // The line is awake whether or not the device takes the request's timings back.
    SetConfig({{kP3Min, 20}, {kP1Max, 10}});
    if (retrigger) retrigger->Set();
    return 0;
}

// Uses the process-wide lock instead of lock_, so K-Line exchanges of all objects run one at a
// time, and a long series of responses pending holds the others up.
uint32_t J2534BackEnd::TransactKLine(const HandleConfig& config, const uint8_t* request, uint32_t length,
                                     std::vector<uint8_t>& answer, Platform::Event* retrigger, uint32_t timeoutMs) {
    std::lock_guard lock(gProcessLock);
    if (length == 0) return kInvalidSize;
    const uint8_t tester = KLineTester(config.requestId), ecu = KLineEcu(config.responseId);
    const std::vector<uint8_t> frame = BuildKLineFrame(ecu, tester, request, length);
    if (frame.empty()) return kInvalidSize;
    const uint32_t readTimeout = KLineReadTimeout(timeoutMs);
    auto msg = std::make_unique<PASSTHRU_MSG>();
    *msg = PASSTHRU_MSG{};
    msg->ProtocolID = api_->ProtocolId();
    msg->TxFlags = kTxNoChecksum;
    msg->DataSize = uint32_t(frame.size());
    std::memcpy(msg->Data, frame.data(), frame.size());
    // The line's inter-message time before a new request (P3).
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Cleared after the pause, so bytes that arrive during it are dropped too.
    if (uint32_t r = api_->Ioctl(kIoctlClearRxBuffer, nullptr, nullptr)) return r;
    KLineLog::Write(frame.data(), uint32_t(frame.size()));
    uint32_t count = 1;
    // With time-out 0 the write only queues the message and does not wait for it to be sent; the
    // reads below do the waiting.
    if (api_->WriteMsgs(msg.get(), &count, 0) != 0) return kTimeout;
    if (retrigger) retrigger->Set();
    for (;;) {
        count = 1;
        if (api_->ReadMsgs(msg.get(), &count, readTimeout) != 0 || count != 1) return kTimeout;
        const uint32_t size = std::min(msg->DataSize, PASSTHRU_MSG_DATA_SIZE);
        KLineLog::Write(msg->Data, size);
        if (msg->RxStatus & kRxEcho) continue;
        if (size < 5) return kInvalidSize;
        const uint8_t* d = msg->Data;
        if (d[0] != kKLineFormat || d[1] != tester || d[2] != ecu) return kUndefinedService;
        // The answer's data, without the checksum that may follow them.
        const uint32_t dataLength = std::min<uint32_t>(d[3], size - kKLineHeader);
        if (dataLength == 0) return kInvalidSize;  // no service id: nothing that answers the request
        answer.assign(d + kKLineHeader, d + kKLineHeader + dataLength);
        Zov::J2534::Pieces::AppendTimeStamp(answer, msg->Timestamp / 100);
        // On K-Line: the positive answer to the request ends the reading; every negative response
        // does too but response pending, whatever service it names, which restarts the wait,
        // without a bound; anything else is no answer to the request.
        if (d[kKLineHeader] == Zov::J2534::PositiveResponseSid(request[0])) return 0;
        const Zov::J2534::DiagAnswer classified = Zov::J2534::ClassifyAnswer(d + kKLineHeader, dataLength);
        if (!classified.StartsNegative()) return kUndefinedService;
        if (classified.kind != Zov::J2534::DiagAnswerKind::kPending) return kNegResponse;
        if (retrigger) retrigger->Set();
        answer.clear();
    }
}

// Waits for a K-Line exchange in progress on any object before closing; api_ itself lives until
// the destructor.
uint32_t J2534BackEnd::Close() {
    std::lock_guard lock(gProcessLock);
    return api_->Close();
}

}  // namespace Zov::Iso15765
