// The raw CAN channel's operations on a net that a J2534 library's device serves.

#include "RawCanChannel.h"

#include "Zov/J2534/PassThruCodes.h"

#include "Zov/Platform/ByteCodec.h"

#include <algorithm>
#include <cstring>

using namespace Zov::J2534;
using namespace Zov::J2534::RawCan;
using Zov::Platform::LoadBE32;
using Zov::Platform::LoadLE32;
using Zov::Platform::StoreBE32;

namespace {

// Bits of the J2534 library's messages.
constexpr uint32_t kLibrarySecondFlag = 0x2000000;
constexpr uint32_t kLibraryEcho = 0x4000000;

}  // namespace

PASSTHRU_MSG CZovRawCanChannel::BackEndFrameMessage(CZov44J32Api& api, const CMSG& frame) const {
    PASSTHRU_MSG msg{};
    msg.ProtocolID = api.ProtocolId();
    msg.TxFlags = ((frame.flags & Zov::CanDrv::kCanMsgExtended) ? kCan29BitId : 0) | (frame.flags2 ? kLibrarySecondFlag : 0);
    StoreBE32(msg.Data, frame.id);
    const uint8_t len = std::min<uint8_t>(frame.len, 8);
    std::memcpy(msg.Data + 4, frame.data, len);
    msg.DataSize = 4u + len;
    return msg;
}

uint32_t CZovRawCanChannel::BackEndWrite(CZov44J32Api& api, PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) {
    // One message per call on such a channel: the library is told of no more than the copy.
    uint32_t n = std::min<uint32_t>(*count, 1);
    if (n && msgs[0].DataSize > PASSTHRU_MSG_DATA_SIZE) return *count = 0, ERR_INVALID_MSG;
    PASSTHRU_MSG copy = msgs[0];
    copy.ProtocolID = api.ProtocolId();
    const uint32_t result = api.WriteMsgs(&copy, &n, timeoutMs);
    *count = std::min<uint32_t>(n, 1);
    return result;
}

uint32_t CZovRawCanChannel::BackEndRead(CZov44J32Api& api, PASSTHRU_MSG* msgs, uint32_t* count, uint32_t timeoutMs) {
    const uint32_t capacity = *count;
    uint32_t result = api.ReadMsgs(msgs, count, timeoutMs);
    *count = std::min(*count, capacity);
    if (protocolId_ == PROTOCOL_RAWCAN) {
        for (uint32_t i = 0; i < *count; ++i) {
            const PASSTHRU_MSG& m = msgs[i];
            CMSG frame{};
            frame.id = m.DataSize >= 4 ? LoadBE32(m.Data) : 0;
            frame.len = uint8_t(std::clamp<uint32_t>(m.DataSize, 4, 12) - 4);
            std::memcpy(frame.data, m.Data + 4, frame.len);
            frame.flags = uint8_t(((m.RxStatus & kCan29BitId) ? Zov::CanDrv::kCanMsgExtended : 0) |
                                  ((m.RxStatus & kLibraryEcho) ? Zov::CanDrv::kCanMsgEcho : 0));
            frame.flags2 = (m.RxStatus & kLibrarySecondFlag) ? 1 : 0;
            frame.time = m.Timestamp;
            ReceivedFrameMessage(frame, msgs[i]);
        }
    }
    if (result == 0 && *count == 0) result = ERR_BUFFER_EMPTY;
    return result;
}

uint32_t CZovRawCanChannel::BackEndFilter(CZov44J32Api& api, uint32_t filterType, const PASSTHRU_MSG& mask,
                                          const PASSTHRU_MSG& pattern, uint32_t* filterId) {
    if (mask.DataSize > PASSTHRU_MSG_DATA_SIZE || pattern.DataSize > PASSTHRU_MSG_DATA_SIZE) return ERR_INVALID_MSG;
    PASSTHRU_MSG maskCopy = mask, patternCopy = pattern;
    maskCopy.ProtocolID = patternCopy.ProtocolID = api.ProtocolId();
    return api.StartMsgFilter(filterType, &maskCopy, &patternCopy, nullptr, filterId);
}

uint32_t CZovRawCanChannel::BackEndIoctl(CZov44J32Api& api, uint32_t ioctlId, void* input, void* output) {
    switch (ioctlId) {
        case kIoctlClearRxBuffer:
        case kIoctlClearMsgFilters: return api.Ioctl(ioctlId, nullptr, nullptr);
        case kIoctlSetFilterRecord:
            if (!input) return ERR_NULLPARAMETER;
            return BackEndFilterConfig(api, static_cast<const uint8_t*>(input));
        default: (void)output; return ERR_INVALID_IOCTL_ID;
    }
}

// The receive filter of IOCTL 0x20002 as up to four pass filters of the library: per identifier
// kind (11 and/or 29 bits) one filter over identifier and data for frames without the second
// flag and one over the identifier only for frames with it.
uint32_t CZovRawCanChannel::BackEndFilterConfig(CZov44J32Api& api, const uint8_t* record) {
    if (const uint32_t result = api.Ioctl(kIoctlClearMsgFilters, nullptr, nullptr); result != 0) return result;
    // 0 and 1 name one kind, 2 both; any other value names none, and no filter is set for it.
    const uint8_t idType = record[FilterRecord::kIdType];
    const uint8_t frameType = record[FilterRecord::kFrameType];
    uint32_t dataBytes = 0;  // up to the last non-zero byte of the data mask
    for (uint32_t i = 0; i < 8; ++i)
        if (record[FilterRecord::kMaskData + i]) dataBytes = i + 1;

    for (const bool extended : {false, true}) {
        if (idType != kIdTypeEither && idType != (extended ? kIdType29Bit : kIdType11Bit)) continue;
        const uint32_t idBits = extended ? 0x1FFFFFFF : 0x7FF;
        for (const bool second : {false, true}) {
            if (frameType != kFrameTypeEither && frameType != (second ? kFrameTypeSecondFlag : kFrameTypePlain)) continue;
            PASSTHRU_MSG mask{}, pattern{};
            mask.ProtocolID = pattern.ProtocolID = api.ProtocolId();
            mask.TxFlags = pattern.TxFlags = (extended ? kCan29BitId : 0) | (second ? kLibrarySecondFlag : 0);
            StoreBE32(mask.Data, LoadLE32(record + FilterRecord::kMaskId) & idBits);
            StoreBE32(pattern.Data, LoadLE32(record + FilterRecord::kPatternId) & idBits);
            const uint32_t bytes = second ? 0 : dataBytes;
            std::memcpy(mask.Data + 4, record + FilterRecord::kMaskData, bytes);
            std::memcpy(pattern.Data + 4, record + FilterRecord::kPatternData, bytes);
            mask.DataSize = pattern.DataSize = 4 + bytes;
            uint32_t id = 0;
            if (const uint32_t result = api.StartMsgFilter(1, &mask, &pattern, nullptr, &id); result != 0)
                return result;
        }
    }
    return 0;
}
