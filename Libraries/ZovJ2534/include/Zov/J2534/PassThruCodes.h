#pragma once
// Result codes of the pass-through library: the SAE J2534 codes it answers itself and its
// own family (6).

#include <cstdint>

namespace Zov::J2534 {

inline constexpr uint32_t STATUS_NOERROR = 0;
inline constexpr uint32_t ERR_NOT_SUPPORTED = 1;
inline constexpr uint32_t ERR_INVALID_CHANNEL_ID = 2;
inline constexpr uint32_t ERR_INVALID_PROTOCOL_ID = 3;
inline constexpr uint32_t ERR_NULLPARAMETER = 4;
inline constexpr uint32_t ERR_INVALID_IOCTL_VALUE = 5;
inline constexpr uint32_t ERR_FAILED = 7;
inline constexpr uint32_t ERR_TIMEOUT = 9;
inline constexpr uint32_t ERR_INVALID_MSG = 10;
inline constexpr uint32_t ERR_INVALID_TIME_INTERVAL = 11;
inline constexpr uint32_t ERR_EXCEEDED_LIMIT = 12;
inline constexpr uint32_t ERR_INVALID_MSG_ID = 13;
inline constexpr uint32_t ERR_INVALID_IOCTL_ID = 15;
inline constexpr uint32_t ERR_BUFFER_EMPTY = 16;
inline constexpr uint32_t ERR_BUFFER_OVERFLOW = 18;
inline constexpr uint32_t ERR_CHANNEL_IN_USE = 20;
inline constexpr uint32_t ERR_MSG_PROTOCOL_ID = 21;

inline constexpr uint32_t SAEJ2534_HANDLE_IS_BUSY = 0x60001;
inline constexpr uint32_t SAEJ2534_NO_FREE_HANDLE_ERROR = 0x60002;
inline constexpr uint32_t SAEJ2534_HANDLE_NOT_OPENED_ERROR = 0x60004;
inline constexpr uint32_t SAEJ2534_CANT_LOAD_GENERIC_PROTOCOL_DLL = 0x60005;
inline constexpr uint32_t SAEJ2534_INTERFACEFUNCTION_UNKNOWN = 0x60006;
inline constexpr uint32_t SAEJ2534_INVALID_MSG_SIZE = 0x60007;

inline constexpr uint32_t INTERNAL_RESULT_CODES = 0x200;
inline constexpr uint32_t PROTOCOL_CAN = 5;
inline constexpr uint32_t PROTOCOL_RAWCAN = 0x10004;
inline constexpr uint32_t SET_PROTOCOL_DLL = 0x20000;
inline constexpr uint32_t kChannelCount = 256;

}  // namespace Zov::J2534
