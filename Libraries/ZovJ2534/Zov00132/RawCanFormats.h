#pragma once
// Message formats of the raw CAN channel: the SAE J2534 CAN messages of protocol id 5 and the
// command messages of protocol id 0x10004, and their conversion to and from the driver's
// frames. Every field is read and written byte by byte in its stated order.

#include "Zov/CanDrv/ZovCanDrv.h"
#include "Zov/J2534/RawCan.h"
#include "Zov/J2534/ZovPassThru.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zov::J2534::RawCan {

// TxFlags / RxStatus bits of protocol 5.
inline constexpr uint32_t kCan29BitId = 0x100;
inline constexpr uint32_t kSecondFlag = 0x1000000;
inline constexpr uint32_t kConfirmedTransmit = 0x10000;
inline constexpr uint32_t kRxEcho = 0x1;

// Commands of protocol 0x10004 (u32 little-endian at Data[0]).
inline constexpr uint32_t kCmdFrame = 0;
inline constexpr uint32_t kCmdFrameAfterClear = 0x10000;
inline constexpr uint32_t kCmdPeriodicStart = 0x30100;
inline constexpr uint32_t kCmdPeriodicStop = 0x30101;

// Frame command: flags at 4 and 5, identifier at 6, length at 10, data from 11.
inline constexpr uint32_t kFrameCmdMinSize = 11;
// Received frame of a 0x10004 channel.
inline constexpr uint32_t kReceivedFrameSize = 21;

inline constexpr uint32_t kMaxFilters = 10;
inline constexpr uint32_t kMaxReadCount = 16384;

// A protocol-5 message as a frame; false when its DataSize is outside 4 to 12.
bool FrameFromCanMessage(const PASSTHRU_MSG& msg, CMSG& frame);
// A frame as a protocol-5 message (RxStatus bits for 29-bit, echo and second flag).
void CanMessageFromFrame(const CMSG& frame, uint32_t protocolId, PASSTHRU_MSG& msg);
// A frame command (0 or 0x10000) starting at Data[offset] as a frame; false when the message
// is shorter than the command's 11 bytes or announces more than 8 data bytes.
bool FrameFromCommand(const PASSTHRU_MSG& msg, uint32_t offset, CMSG& frame);
// A frame in the received-frame format of protocol 0x10004.
void ReceivedFrameMessage(const CMSG& frame, PASSTHRU_MSG& msg);

// The driver's filter values (identifier with bit 31 for 29 bits and bit 30 for the second
// flag; data byte 0 in the most significant byte of the 64-bit data).
struct DriverFilter {
    uint32_t pass = 0;  // 1 pass, 0 block
    uint32_t maskId = 0, patternId = 0;
    uint64_t maskData = 0, patternData = 0;
};
// A J2534 mask/pattern pair (identifier most significant byte first, TxFlags 0x100 for 29 bits).
DriverFilter FilterFromMessages(uint32_t filterType, const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern);
// A pair whose identifiers are already in the driver's form, least significant byte first (the
// engine's raw CAN response filters).
DriverFilter FilterFromPreConfigMessages(uint32_t filterType, const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern);
// The filter record of IOCTL 0x20002 (always a pass filter; FilterRecord in RawCan.h).
DriverFilter FilterFromConfigRecord(const uint8_t* record);

// The device list area of IOCTL 0x3000C: u32 n (at most 512), n u32 device ids, then from
// kDeviceNamesOffset n names of 20 bytes.
inline constexpr uint32_t kMaxDevices = 512;
inline constexpr size_t kDeviceNamesOffset = 4 + 4 * kMaxDevices;
inline constexpr size_t kDeviceNameSize = 20;
inline constexpr size_t kDeviceListArea = kDeviceNamesOffset + kMaxDevices * kDeviceNameSize;
// The answer of command 0x3000C: u32 n, then n entries of 24 bytes (the u32 id and the name).
// It holds as many entries as fit into one message after the command word: 171 of the 512.
inline constexpr uint32_t kDeviceEntryInAnswer = 24;
inline constexpr uint32_t kMaxDevicesInAnswer = (PASSTHRU_MSG_DATA_SIZE - 8) / kDeviceEntryInAnswer;
std::vector<uint8_t> DeviceListAnswer(const uint8_t* deviceListArea);

// Data bytes from `from` on (at most 8, up to `size`) as a number, the first byte most significant.
uint64_t DataAsNumber(const uint8_t* bytes, uint32_t from, uint32_t size);

}  // namespace Zov::J2534::RawCan
