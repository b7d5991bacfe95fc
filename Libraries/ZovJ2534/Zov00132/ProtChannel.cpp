// The generic protocol channel.

#include "ProtChannel.h"

#include "Zov/J2534/PassThruCodes.h"
#include "Zov/J2534/PassThruPieces.h"

#include "Zov/J2534/LibraryTrace.h"
#include "Zov/J2534/ProtocolLibrary.h"
#include "Zov/Platform/ByteCodec.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

using namespace Zov::J2534;
using Clock = std::chrono::steady_clock;

namespace {
void ChannelAnchor() {}
}  // namespace

CZovProtChannel::CZovProtChannel(uint32_t protocolId, uint32_t traceSwitch)
    : protocolId_(protocolId), traceSwitch_(traceSwitch) {}

// The layer is unloaded here; the table has closed the handle before (Close).
CZovProtChannel::~CZovProtChannel() = default;

uint32_t CZovProtChannel::Open() {
    if (layer_.LoadBeside("ZovProt.dll", reinterpret_cast<const void*>(&ChannelAnchor)) !=
        Zov::Platform::LibraryStatus::Success)
        return SAEJ2534_CANT_LOAD_GENERIC_PROTOCOL_DLL;
    if (!(open_ = layer_.FunctionNamed<PFN_Prot_Open>("Prot_Open")) ||
        !(config_ = layer_.FunctionNamed<PFN_Prot_Config>("Prot_Config")) ||
        !(service_ = layer_.FunctionNamed<PFN_Prot_Service>("Prot_Service")) ||
        !(close_ = layer_.FunctionNamed<PFN_Prot_Close>("Prot_Close")) ||
        !(startFilter_ = layer_.FunctionNamed<PFN_Prot_StartMsgFilter>("Prot_StartMsgFilter")) ||
        !(stopFilter_ = layer_.FunctionNamed<PFN_Prot_StopMsgFilter>("Prot_StopMsgFilter")) ||
        !(response_ = layer_.FunctionNamed<PFN_Prot_Response>("Prot_Response")))
        return SAEJ2534_INTERFACEFUNCTION_UNKNOWN;
    return 0;
}

uint32_t CZovProtChannel::Ioctl(uint32_t ioctlId, void* input, void* output) {
    if (ioctlId == SET_PROTOCOL_DLL) {
        if (!input) return ERR_NULLPARAMETER;
        if (!open_) return SAEJ2534_INTERFACEFUNCTION_UNKNOWN;
        // A library attached before is closed, so its layer handle does not stay taken.
        if (uint32_t old = handle_.exchange(0); old && close_) close_(old);
        uint32_t handle = 0;
        const uint32_t result = open_(static_cast<const char*>(input), &handle);
        handle_ = handle;
        return result;
    }
    if (!config_) return SAEJ2534_INTERFACEFUNCTION_UNKNOWN;
    return config_(handle_, protocolId_, ioctlId, input, output);
}

uint32_t CZovProtChannel::Close() {
    if (!close_) return SAEJ2534_INTERFACEFUNCTION_UNKNOWN;
    const uint32_t result = close_(handle_);
    if (result == 0) handle_ = 0;
    return result;
}

// ---- writing ---------------------------------------------------------------------------

uint32_t CZovProtChannel::Send(uint8_t* request, uint32_t length, uint32_t timeoutMs) {
    std::vector<uint8_t> answer(kProtResponseCapacity, 0);
    uint32_t answerLength = kProtResponseCapacity;
    const uint32_t result = service_(handle_, 1, request, length, answer.data(), &answerLength, timeoutMs);
    std::lock_guard lock(answerLock_);
    // An answer is kept on success and with a protocol library's negative-response code.
    if (result == 0 || (result & 0xFFF) == 1)
        answer_.assign(answer.begin(), answer.begin() + std::min(answerLength, kProtResponseCapacity));
    else
        answer_.clear();
    return result;
}

uint32_t CZovProtChannel::WriteMsgs(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) {
    if (!service_) {
        std::lock_guard lock(answerLock_);
        answer_.clear();
        return SAEJ2534_INTERFACEFUNCTION_UNKNOWN;
    }
    if (*count == 0) return 0;
    if (msgs[0].DataSize > PASSTHRU_MSG_DATA_SIZE) return ERR_INVALID_MSG;
    // Only the first message is written; the count stays as it is.
    return Send(msgs[0].Data, msgs[0].DataSize, timeoutMs);
}

void CZovProtChannel::ResetCollection() {
    collected_ = 0;
    total_ = 0;
}

// Each piece (Zov/J2534/PassThruPieces.h) is checked against the announced total before it is
// copied.
uint32_t CZovProtChannel::WriteMsgsLarge(PASSTHRU_MSG* msgs, uint32_t* /*count*/, uint32_t timeoutMs) {
    if (!service_) {
        std::lock_guard lock(answerLock_);
        answer_.clear();
        return SAEJ2534_INTERFACEFUNCTION_UNKNOWN;
    }
    // The kept answer goes as a piece comes: zeroed bytes are no answer to deliver.
    {
        std::lock_guard lock(answerLock_);
        answer_.clear();
    }
    // One piece per call, whatever the count says.
    const std::optional<Zov::J2534::Pieces::LargeRequestPiece> piece = Zov::J2534::Pieces::ReadLargeRequestPiece(msgs[0]);
    if (!piece) return ERR_INVALID_MSG;
    const uint32_t remaining = piece->remaining;
    const uint32_t bytes = uint32_t(piece->bytes.size());
    if (collected_ && uint64_t(remaining) + collected_ != total_) ResetCollection();  // starts anew
    if (collected_ == 0) {
        if (remaining == 0 || remaining > kMaxLargeRequest) return ERR_INVALID_MSG;
        total_ = remaining;
        try {
            if (large_.size() < total_) large_.resize(total_);
        } catch (const std::bad_alloc&) {
            ResetCollection();
            return ERR_FAILED;
        }
    }
    if (bytes > remaining) {
        ResetCollection();
        return ERR_INVALID_MSG;
    }
    std::memcpy(large_.data() + collected_, piece->bytes.data(), bytes);
    collected_ += bytes;
    if (collected_ < total_) return 0;
    const uint32_t total = total_;
    ResetCollection();
    return Send(large_.data(), total, timeoutMs);
}

// ---- reading ---------------------------------------------------------------------------

// The answer of the last request as one message: its last 4 bytes are the time stamp.
uint32_t CZovProtChannel::ReadKeptAnswer(PASSTHRU_MSG* msg, uint32_t* count) {
    std::lock_guard lock(answerLock_);
    if (answer_.empty()) return ERR_BUFFER_EMPTY;
    msg->ProtocolID = protocolId_;
    msg->RxStatus = 0;
    msg->TxFlags = 0;
    msg->ExtraDataIndex = 0;
    const std::optional<Zov::J2534::Pieces::StampedAnswer> stamped = Zov::J2534::Pieces::SplitTimeStamp(answer_);
    if (!stamped) {
        if (traceSwitch_ == 1)
            Zov::J2534::WriteTraceLine("\nZov00132.dll: Too less bytes returned by the protocol-dll! size = 0x%08X",
                                       msg->DataSize);
        return ERR_BUFFER_EMPTY;
    }
    const uint32_t size = uint32_t(stamped->bytes.size());
    msg->DataSize = msg->ExtraDataIndex = size;
    std::memcpy(msg->Data, stamped->bytes.data(), size);
    msg->Timestamp = stamped->stamp;
    *count = 1;
    answer_.clear();
    return 0;
}

// Reads up to *count messages into consecutive records: every message that arrives within
// the time-out is returned, and *count says how many. The protocol library fills each
// message's data, size, receive status, extra data index and time stamp; the rest of the
// record stays as the caller had it.
uint32_t CZovProtChannel::ReadMsgs(PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) {
    const auto start = Clock::now();
    const uint32_t wanted = *count;
    if (wanted == 0) return ReadKeptAnswer(msgs, count);
    uint32_t got = 0;
    uint32_t last = 0;
    while (got < wanted) {
        const auto elapsed =
            uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        if (got > 0 && elapsed >= timeoutMs) break;
        const uint32_t rest = elapsed >= timeoutMs ? 0 : uint32_t(timeoutMs - elapsed);
        PASSTHRU_MSG& m = msgs[got];
        const uint32_t result = response_ ? response_(handle_, 1, 0, 0, m.Data, &m.DataSize, &m.RxStatus,
                                                      &m.ExtraDataIndex, &m.Timestamp, rest)
                                          : PROT_INTERFACEFUNCTION_UNKNOWN;
        if (result == PROT_INTERFACEFUNCTION_UNKNOWN) {
            if (got) break;
            return ReadKeptAnswer(msgs, count);
        }
        if (result == ERR_TIMEOUT || result == ERR_BUFFER_EMPTY) break;
        if (result != 0 && result != ERR_BUFFER_OVERFLOW) {
            if (got) *count = got;  // a failure before any message leaves the count alone
            return result;
        }
        last = result;
        ++got;
    }
    *count = got;
    return got ? last : ERR_TIMEOUT;
}

// ---- filters ---------------------------------------------------------------------------

uint32_t CZovProtChannel::StartMsgFilter(uint32_t filterType, PASSTHRU_MSG* mask, PASSTHRU_MSG* pattern,
                                         PASSTHRU_MSG* flowControl, uint32_t* filterId) {
    if (!startFilter_) return SAEJ2534_INTERFACEFUNCTION_UNKNOWN;
    auto data = [](PASSTHRU_MSG* m) { return m ? m->Data : nullptr; };
    auto size = [](PASSTHRU_MSG* m) { return m ? std::min(m->DataSize, PASSTHRU_MSG_DATA_SIZE) : 0u; };
    auto flags = [](PASSTHRU_MSG* m) { return m ? m->TxFlags : 0u; };
    return startFilter_(handle_, filterType, data(mask), size(mask), flags(mask), data(pattern), size(pattern),
                        flags(pattern), data(flowControl), size(flowControl), flags(flowControl), filterId);
}

uint32_t CZovProtChannel::StartMsgFilterPreConfig(uint32_t, PASSTHRU_MSG*, PASSTHRU_MSG*, PASSTHRU_MSG*, uint32_t*) {
    return SAEJ2534_INTERFACEFUNCTION_UNKNOWN;  // the layer has no function for it
}

uint32_t CZovProtChannel::StopMsgFilter(uint32_t filterId) {
    if (!stopFilter_) return SAEJ2534_INTERFACEFUNCTION_UNKNOWN;
    return stopFilter_(handle_, filterId);
}
