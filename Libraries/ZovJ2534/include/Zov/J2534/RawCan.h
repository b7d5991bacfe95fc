#pragma once
// The raw CAN channel of the pass-through library (protocol id 5, and 0x10004 with command
// messages): the IOCTL ids it serves and the filter record of IOCTL 0x20002, for the channel
// and its callers (the engine's raw CAN adapter, the Java bridge's and the file protocol
// library's trace loggers). Records are read and written byte by byte at these offsets, never
// as a struct.

#include "Zov/J2534/ZovPassThru.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Zov::J2534::RawCan {

// IOCTL ids; the ids from 0x30001 on are also commands of protocol 0x10004.
inline constexpr uint32_t kIoctlClearRxBuffer = ZOV_PASSTHRU_IOCTL_CLEAR_RX_BUFFER;
inline constexpr uint32_t kIoctlClearMsgFilters = ZOV_PASSTHRU_IOCTL_CLEAR_MSG_FILTERS;
// In: u32 net, u32 bit rate in bit/s (little-endian). With echo the channel also receives the
// frames it sends.
inline constexpr uint32_t kIoctlConnect = ZOV_PASSTHRU_IOCTL_SET_NET_BAUDRATE;
inline constexpr uint32_t kIoctlConnectWithEcho = 0x20004;
// In: the filter record below; it replaces every filter of the channel.
inline constexpr uint32_t kIoctlSetFilterRecord = ZOV_PASSTHRU_IOCTL_RAW_CAN_FILTER_CONFIG;
inline constexpr uint32_t kIoctlGetCanLevel = 0x30001;
inline constexpr uint32_t kIoctlGetCanLevelOf = 0x30002;
inline constexpr uint32_t kIoctlGetBusLoad = 0x30003;
inline constexpr uint32_t kIoctlGetEepromAccess = 0x30004;
inline constexpr uint32_t kIoctlRenewEepromAccess = 0x30005;
inline constexpr uint32_t kIoctlWriteEeprom = 0x30006;
inline constexpr uint32_t kIoctlReadEeprom = 0x30007;
inline constexpr uint32_t kIoctlCloseEepromAccess = 0x30008;
inline constexpr uint32_t kIoctlGetFrameCounter = 0x30009;
inline constexpr uint32_t kIoctlSetTxTimeout = 0x3000A;
inline constexpr uint32_t kIoctlNotSupported = 0x3000B;  // known, answers ERR_NOT_SUPPORTED
inline constexpr uint32_t kIoctlGetDeviceList = 0x3000C;
inline constexpr uint32_t kIoctlGetSerialNumber = 0x3000E;
inline constexpr uint32_t kIoctlGetCanLevelHistory = 0x3000F;
inline constexpr uint32_t kIoctlGetCanLevelHistory2 = 0x30010;  // the driver's second history

// The filter record of kIoctlSetFilterRecord, 32 bytes; integers least significant byte first,
// the 8 data bytes compared with the frame's data byte 0 first. The channel reads bytes 0 to 25;
// the engine's adapter keeps a flag of its own in bytes 28 to 31.
namespace FilterRecord {
inline constexpr size_t kMaskId = 0;               // u32
inline constexpr size_t kPatternId = 4;            // u32
inline constexpr size_t kIdType = 8;               // byte: IdType
inline constexpr size_t kFrameType = 9;            // byte: FrameType
inline constexpr size_t kMaskData = 10;            // 8 bytes
inline constexpr size_t kPatternData = 18;         // 8 bytes
inline constexpr size_t kClearRxBeforeRead = 28;   // u32, the engine's own
inline constexpr size_t kSize = 32;
}  // namespace FilterRecord

// Identifier type: which identifiers the filter compares (11-bit identifiers are masked to 11
// bits, the others to 29). Any other value: either kind.
enum IdType : uint8_t { kIdType11Bit = 0, kIdType29Bit = 1, kIdTypeEither = 2 };
// Frame type: frames without or with the driver's second flag. Any other value: either kind.
enum FrameType : uint8_t { kFrameTypePlain = 0, kFrameTypeSecondFlag = 1, kFrameTypeEither = 2 };

// The record that lets every frame pass: identifiers and masks 0, either type of each.
constexpr std::array<uint8_t, FilterRecord::kSize> PassEveryFrameRecord() {
    std::array<uint8_t, FilterRecord::kSize> record{};
    record[FilterRecord::kIdType] = kIdTypeEither;
    record[FilterRecord::kFrameType] = kFrameTypeEither;
    return record;
}

}  // namespace Zov::J2534::RawCan
