// Conversions between raw CAN messages and the driver's frames.

#include "RawCanFormats.h"

#include "Zov/Platform/ByteCodec.h"

#include <algorithm>
#include <cstring>

namespace Zov::J2534::RawCan {

using Zov::CanDrv::kCanMsgEcho;
using Zov::CanDrv::kCanMsgExtended;
using Zov::CanDrv::kFilterIdExtended;
using Zov::CanDrv::kFilterIdSecondFlag;
using Zov::Platform::LoadBE32;
using Zov::Platform::LoadLE32;
using Zov::Platform::StoreBE32;
using Zov::Platform::StoreLE32;

// Converts between pass-through messages, driver frames and driver filter values, without any
// state of its own. Protocol 5 messages hold the identifier most significant byte first, command
// messages least significant byte first, so the two families use different loads and stores. The
// functions that build frames check sizes and refuse bad input, while those that build messages
// cut the length to 8. The filter functions check nothing and count on their caller for valid
// sizes.
bool FrameFromCanMessage(const PASSTHRU_MSG& msg, CMSG& frame) {
    if (msg.DataSize < 4 || msg.DataSize > 12) return false;
    frame = CMSG{};
    frame.id = LoadBE32(msg.Data);
    // The range check above keeps this between 0 and 8: a DataSize of 7 is a frame with 3 data
    // bytes.
    frame.len = uint8_t(msg.DataSize - 4);
    std::memcpy(frame.data, msg.Data + 4, frame.len);
    frame.flags = (msg.TxFlags & kCan29BitId) ? kCanMsgExtended : 0;
    frame.flags2 = (msg.TxFlags & kSecondFlag) ? 1 : 0;
    return true;
}

// Data is written up to DataSize alone; what the caller's buffer held behind it stays. A frame
// with 3 data bytes gives a DataSize of 7.
void CanMessageFromFrame(const CMSG& frame, uint32_t protocolId, PASSTHRU_MSG& msg) {
    const uint8_t len = std::min<uint8_t>(frame.len, 8);
    msg.ProtocolID = protocolId;
    msg.RxStatus = ((frame.flags & kCanMsgExtended) ? kCan29BitId : 0) | ((frame.flags & kCanMsgEcho) ? kRxEcho : 0) |
                   (frame.flags2 ? kSecondFlag : 0);
    msg.TxFlags = 0;
    msg.Timestamp = frame.time;
    StoreBE32(msg.Data, frame.id);
    std::memcpy(msg.Data + 4, frame.data, len);
    msg.DataSize = msg.ExtraDataIndex = 4u + len;
}

// The first 4 bytes from offset on are not read here: they hold the command word for a frame
// command and the interval for a periodic start, which passes offset 4.
bool FrameFromCommand(const PASSTHRU_MSG& msg, uint32_t offset, CMSG& frame) {
    if (msg.DataSize > PASSTHRU_MSG_DATA_SIZE || msg.DataSize < offset + kFrameCmdMinSize) return false;
    const uint8_t* d = msg.Data + offset;
    if (d[10] > 8) return false;
    frame = CMSG{};
    frame.flags = d[4] ? kCanMsgExtended : 0;
    frame.flags2 = d[5] ? 1 : 0;
    frame.id = LoadLE32(d + 6);
    frame.len = d[10];
    // Bytes the message does not carry up to the length stay 0.
    const uint32_t carried = std::min<uint32_t>(msg.DataSize - offset - kFrameCmdMinSize, frame.len);
    std::memcpy(frame.data, d + 11, carried);
    return true;
}

// The message is 21 bytes long whatever the frame's length, with unused data bytes 0. Data[0] to
// Data[3] stay 0, where a driver answer has its command word.
void ReceivedFrameMessage(const CMSG& frame, PASSTHRU_MSG& msg) {
    const bool second = frame.flags2 != 0;
    const uint8_t len = second ? 0 : std::min<uint8_t>(frame.len, 8);
    msg.ProtocolID = ZOV_PASSTHRU_PROTOCOL_CAN;
    msg.RxStatus = ((frame.flags & kCanMsgExtended) ? kCan29BitId : 0) | ((frame.flags & kCanMsgEcho) ? kRxEcho : 0) |
                   (second ? kSecondFlag : 0);
    msg.TxFlags = 0;
    msg.Timestamp = frame.time;
    std::memset(msg.Data, 0, kReceivedFrameSize);
    // This holds just the low byte of the time, 0x34 for 0x1234; Timestamp has the full value.
    msg.Data[4] = uint8_t(frame.time);
    msg.Data[5] = (frame.flags & kCanMsgEcho) ? 1 : 0;
    msg.Data[6] = (frame.flags & kCanMsgExtended) ? 1 : 0;
    msg.Data[7] = second ? 1 : 0;
    StoreLE32(msg.Data + 8, frame.id);
    msg.Data[12] = len;
    std::memcpy(msg.Data + 13, frame.data, len);
    msg.DataSize = msg.ExtraDataIndex = kReceivedFrameSize;
}

// The area keeps ids and names in two tables, the answer joins them into entries. For i = 2 the id
// comes from offset 12 and the name from 2092, and both land at 52. At most 4 + 171 * 24 = 4108
// bytes result, which fit behind the command word.
std::vector<uint8_t> DeviceListAnswer(const uint8_t* area) {
    const uint32_t n = std::min(LoadLE32(area), kMaxDevicesInAnswer);
    std::vector<uint8_t> answer(4 + size_t(n) * kDeviceEntryInAnswer, 0);
    StoreLE32(answer.data(), n);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t* entry = answer.data() + 4 + size_t(i) * kDeviceEntryInAnswer;
        std::memcpy(entry, area + 4 + 4 * i, 4);
        std::memcpy(entry + 4, area + kDeviceNamesOffset + kDeviceNameSize * i, kDeviceNameSize);
    }
    return answer;
}

// Eight shifts are done in any case, so missing bytes count as 0 at the low end: two bytes 12 34
// give 0x1234000000000000. In a mask these zeros leave the missing bytes uncompared.
uint64_t DataAsNumber(const uint8_t* bytes, uint32_t from, uint32_t size) {
    uint64_t value = 0;
    for (uint32_t i = 0; i < 8; ++i) value = value << 8 | (from + i < size ? bytes[from + i] : 0);
    return value;
}

DriverFilter FilterFromMessages(uint32_t filterType, const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) {
    DriverFilter f;
    f.pass = filterType == 1 ? 1 : 0;
    const uint32_t maskId = LoadBE32(mask.Data);
    const uint32_t patternId = LoadBE32(pattern.Data);
    if (mask.TxFlags & kCan29BitId) {
        // Bit 30 is set in the mask and clear in the pattern, so frames with the second flag do
        // not match.
        f.maskId = (maskId & 0x1FFFFFFF) | kFilterIdExtended | kFilterIdSecondFlag;
        f.patternId = (patternId & 0x1FFFFFFF) | kFilterIdExtended;
    } else {
        // Bit 31 survives just if the caller's mask has it. FF FF FF FF gives 0xC00007FF and
        // demands an 11-bit identifier; 00 00 07 FF gives 0x400007FF and leaves the type open.
        f.maskId = (maskId & (0x7FF | kFilterIdExtended)) | kFilterIdSecondFlag;
        f.patternId = patternId & 0x7FF;
    }
    f.maskData = DataAsNumber(mask.Data, 4, mask.DataSize);
    f.patternData = DataAsNumber(pattern.Data, 4, pattern.DataSize);
    return f;
}

DriverFilter FilterFromPreConfigMessages(uint32_t filterType, const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) {
    DriverFilter f;
    f.pass = filterType == 1 ? 1 : 0;
    // Bits 31 and 30 are taken over as they come, so the caller decides on identifier type and
    // second flag.
    f.maskId = LoadLE32(mask.Data);
    f.patternId = LoadLE32(pattern.Data);
    f.maskData = DataAsNumber(mask.Data, 4, mask.DataSize);
    f.patternData = DataAsNumber(pattern.Data, 4, pattern.DataSize);
    return f;
}

DriverFilter FilterFromConfigRecord(const uint8_t* record) {
    DriverFilter f;
    f.pass = 1;
    const uint8_t idType = record[FilterRecord::kIdType];
    const uint8_t frameType = record[FilterRecord::kFrameType];
    const uint32_t idBits = idType == kIdType11Bit ? 0x7FF : 0x1FFFFFFF;
    f.maskId = LoadLE32(record + FilterRecord::kMaskId) & idBits;
    f.patternId = LoadLE32(record + FilterRecord::kPatternId) & idBits;
    // A type is demanded by setting its bit in the mask, with the pattern bit 1 for 29 bits and 0
    // for 11. Any other type value leaves the mask bit clear, and both kinds match. The frame type
    // below works the same way with bit 30.
    if (idType == kIdType29Bit) {
        f.maskId |= kFilterIdExtended;
        f.patternId |= kFilterIdExtended;
    } else if (idType == kIdType11Bit) {
        f.maskId |= kFilterIdExtended;
    }
    if (frameType == kFrameTypeSecondFlag) {
        f.maskId |= kFilterIdSecondFlag;
        f.patternId |= kFilterIdSecondFlag;
    } else if (frameType == kFrameTypePlain) {
        f.maskId |= kFilterIdSecondFlag;
    }
    constexpr uint32_t maskData = FilterRecord::kMaskData, patternData = FilterRecord::kPatternData;
    // The size argument is an end position in the record, not a length, hence the offset plus 8.
    f.maskData = DataAsNumber(record, maskData, maskData + 8);
    f.patternData = DataAsNumber(record, patternData, patternData + 8);
    return f;
}

}  // namespace Zov::J2534::RawCan
