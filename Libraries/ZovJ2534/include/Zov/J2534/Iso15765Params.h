#pragma once
// SET_CONFIG parameter ids of the ISO 15765 protocol library, shared by the library and the
// engine's ISO 15765 adapter that sends them.

#include <cstdint>

namespace Iso15765Param {
inline constexpr uint32_t DATA_RATE = 1;          // bit/s
inline constexpr uint32_t BIT_SAMPLE_POINT = 0x17;
inline constexpr uint32_t SYNC_JUMP_WIDTH = 0x18;
inline constexpr uint32_t ISO15765_BS = 0x1E;     // block size of this side's flow control
inline constexpr uint32_t ISO15765_STMIN = 0x1F;  // STmin of this side's flow control
inline constexpr uint32_t TX_SEPARATION_MS = 0x20;  // least pause between the consecutive frames sent
inline constexpr uint32_t EXTENDED_ADDRESS = 0x10000;
inline constexpr uint32_t REQUEST_ID = 0x10001;
inline constexpr uint32_t RESPONSE_ID = 0x10002;
inline constexpr uint32_t EXTENDED_ADDRESSING = 0x10003;  // non-zero: address byte in front of every frame
inline constexpr uint32_t IDS_29_BIT = 0x10004;
inline constexpr uint32_t EXACT_LENGTH_FRAMES = 0x10005;  // 0: every frame padded to 8 bytes
inline constexpr uint32_t RESERVED_10006 = 0x10006;       // kept, no effect
inline constexpr uint32_t KEEP_ALIVE_IN_QUEUE = 0x10007;
inline constexpr uint32_t RECEIVE_ONLY = 0x10008;            // the request is not sent, only the answer awaited
inline constexpr uint32_t TRANSPORT_IN_INTERFACE = 0x10009;  // the CAN interface segments and sends flow control
inline constexpr uint32_t SEND_SERVICE_FF = 0x1000A;         // service 0xFF sent as it is, not as a memory-block request
// P2*max in ms: how long the answer may take after each "response pending" (7F <service> 78) for
// the request; 0 gives the library's default.
inline constexpr uint32_t RESPONSE_PENDING_MS = 0x1000B;
// P2max in ms: how long each wait for a frame of the ECU may take, the answer counted from the end
// of the request's transmission; 0: the CAN driver's receive time-out, or the request's time-out
// where the driver's reads wait until broken (as after the protocol layer's receive setting).
inline constexpr uint32_t RESPONSE_TIMEOUT_MS = 0x1000C;
}  // namespace Iso15765Param
