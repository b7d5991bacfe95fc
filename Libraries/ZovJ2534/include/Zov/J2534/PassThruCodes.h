#pragma once
// The numbers of the pass-through interface in one place: the SAE J2534 result codes, protocol
// ids, connect flag, filter type and IOCTL ids of this stack, and the pass-through library's own
// result family (6). The C interface header (ZovPassThru.h) names the few that C callers use; the
// values here are taken from it where it does, so that each number is written once.

#include "Zov/J2534/ZovPassThru.h"

#include <cstdint>

namespace Zov::J2534 {

// SAE J2534 result codes.
inline constexpr uint32_t STATUS_NOERROR = ZOV_PASSTHRU_STATUS_NOERROR;
inline constexpr uint32_t ERR_NOT_SUPPORTED = 1;
inline constexpr uint32_t ERR_INVALID_CHANNEL_ID = ZOV_PASSTHRU_ERR_INVALID_CHANNEL_ID;
inline constexpr uint32_t ERR_INVALID_PROTOCOL_ID = 3;
inline constexpr uint32_t ERR_NULLPARAMETER = ZOV_PASSTHRU_ERR_NULL_PARAMETER;
inline constexpr uint32_t ERR_INVALID_IOCTL_VALUE = 5;
inline constexpr uint32_t ERR_FAILED = ZOV_PASSTHRU_ERR_FAILED;
inline constexpr uint32_t ERR_TIMEOUT = ZOV_PASSTHRU_ERR_TIMEOUT;
inline constexpr uint32_t ERR_INVALID_MSG = 10;
inline constexpr uint32_t ERR_INVALID_TIME_INTERVAL = 11;
inline constexpr uint32_t ERR_EXCEEDED_LIMIT = 12;
inline constexpr uint32_t ERR_INVALID_MSG_ID = 13;
inline constexpr uint32_t ERR_INVALID_IOCTL_ID = 15;
inline constexpr uint32_t ERR_BUFFER_EMPTY = ZOV_PASSTHRU_ERR_BUFFER_EMPTY;
inline constexpr uint32_t ERR_BUFFER_OVERFLOW = 18;
inline constexpr uint32_t ERR_CHANNEL_IN_USE = 20;
inline constexpr uint32_t ERR_MSG_PROTOCOL_ID = 21;
// Of the 04.04 function set (outside J2534 libraries only).
inline constexpr uint32_t ERR_INVALID_DEVICE_ID = 26;

// The pass-through library's own family.
inline constexpr uint32_t SAEJ2534_HANDLE_IS_BUSY = 0x60001;
inline constexpr uint32_t SAEJ2534_NO_FREE_HANDLE_ERROR = 0x60002;
inline constexpr uint32_t SAEJ2534_HANDLE_NOT_OPENED_ERROR = 0x60004;
inline constexpr uint32_t SAEJ2534_CANT_LOAD_GENERIC_PROTOCOL_DLL = 0x60005;
inline constexpr uint32_t SAEJ2534_INTERFACEFUNCTION_UNKNOWN = 0x60006;
inline constexpr uint32_t SAEJ2534_INVALID_MSG_SIZE = 0x60007;

// Protocol ids and the connect flag every PassThruConnect of the engine passes.
inline constexpr uint32_t PROTOCOL_CAN = ZOV_PASSTHRU_PROTOCOL_CAN;
inline constexpr uint32_t PROTOCOL_RAWCAN = ZOV_PASSTHRU_PROTOCOL_RAW_CAN;
inline constexpr uint32_t PROTOCOL_J1939 = ZOV_PASSTHRU_PROTOCOL_J1939;
// The SAE J2534 ids that the ISO 15765 library serves.
inline constexpr uint32_t PROTOCOL_ISO14230 = 4;
inline constexpr uint32_t PROTOCOL_ISO15765 = 6;
inline constexpr uint32_t INTERNAL_RESULT_CODES = ZOV_PASSTHRU_CONNECT_ANY_PROTOCOL;
inline constexpr uint32_t PASS_FILTER = ZOV_PASSTHRU_PASS_FILTER;

// IOCTL ids (also the configuration ids of a protocol library's PConfig).
inline constexpr uint32_t IOCTL_SET_CONFIG = 2;
inline constexpr uint32_t IOCTL_CLEAR_RX_BUFFER = ZOV_PASSTHRU_IOCTL_CLEAR_RX_BUFFER;
inline constexpr uint32_t IOCTL_CLEAR_MSG_FILTERS = ZOV_PASSTHRU_IOCTL_CLEAR_MSG_FILTERS;
inline constexpr uint32_t SET_PROTOCOL_DLL = ZOV_PASSTHRU_IOCTL_SET_PROTOCOL_LIBRARY;
inline constexpr uint32_t IOCTL_SET_NET_BAUDRATE = ZOV_PASSTHRU_IOCTL_SET_NET_BAUDRATE;
inline constexpr uint32_t IOCTL_PROTOCOL_SETUP = ZOV_PASSTHRU_IOCTL_RAW_CAN_FILTER_CONFIG;
inline constexpr uint32_t IOCTL_LIBRARY_FLAG = 0x20003;

// Channels of the pass-through library.
inline constexpr uint32_t kChannelCount = 256;

// Sizes of the large-request pieces and of a request (the codec is PassThruPieces.h): a piece is
// a u32 count of the bytes remaining from it on, then up to 4124 bytes of the request.
namespace Pieces {
inline constexpr uint32_t kRemainingCountBytes = 4;
inline constexpr uint32_t kPieceBytes = PASSTHRU_MSG_DATA_SIZE - kRemainingCountBytes;
// The ExtraDataIndex that marks a message as a piece.
inline constexpr uint32_t kPieceExtraDataIndex = kRemainingCountBytes;
// The largest request PDU anywhere in the system (and the largest answer the engine takes).
inline constexpr uint32_t kLargestRequest = 16u * 1024u * 1024u;
// The answer's trailing time stamp: u32, little-endian, in 100 us units.
inline constexpr uint32_t kTimeStampBytes = 4;
}  // namespace Pieces
static_assert(Pieces::kPieceBytes == 4124, "a piece carries 4124 request bytes");

}  // namespace Zov::J2534
