#pragma once
// Pass-through channels of the trace jobs bound to a CAN net: the protocol ids they connect with
// and the net record (net number, bit rate in bit/s; little-endian) of the binding IOCTLs.

#include <Zov/J2534/RawCan.h>
#include <Zov/PassThruBinding/Zov00132Api.h>

#include <cstdint>
#include <filesystem>
#include <memory>

namespace Zov::File1 {

inline constexpr uint32_t kNetProtocolCan = ZOV_PASSTHRU_PROTOCOL_CAN;
inline constexpr uint32_t kNetProtocolRawCan = ZOV_PASSTHRU_PROTOCOL_RAW_CAN;
inline constexpr uint32_t kNetProtocolJ1939 = ZOV_PASSTHRU_PROTOCOL_J1939;
inline constexpr uint32_t kNetConnectFlags = ZOV_PASSTHRU_CONNECT_ANY_PROTOCOL;
inline constexpr uint32_t kNetIoctlBind = ZOV_PASSTHRU_IOCTL_SET_NET_BAUDRATE;
// Raw CAN channels only: the channel also reads its own frames.
inline constexpr uint32_t kNetIoctlBindWithEcho = Zov::J2534::RawCan::kIoctlConnectWithEcho;

// A binding of the pass-through library, not yet connected. The library is looked for as every
// binding looks for it, in `firstFolder` before that when one is given (a test's stand-in).
std::unique_ptr<CZov00132Api> MakeNetBinding(const std::filesystem::path& firstFolder);

// Binds a connected channel to `net` at `bitRate` with `ioctl`; the IOCTL's result.
uint32_t BindToNet(CZov00132Api& api, uint32_t ioctl, uint32_t net, uint32_t bitRate);

}  // namespace Zov::File1
