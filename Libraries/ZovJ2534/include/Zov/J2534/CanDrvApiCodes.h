#pragma once
// The result codes of the CAN driver access class (family 1): a driver result -1 to -500
// becomes 0x10000 - result. Apart from the class itself (ZovCanDrvApi.h), so that whoever only
// tells these codes apart needs none of the driver's declarations.

#include <cstdint>

inline constexpr uint32_t KVADRALIB_RX_TIMEOUT = 0x10001;  // driver result -1
inline constexpr uint32_t KVADRALIB_TX_TIMEOUT = 0x10002;
inline constexpr uint32_t KVADRALIB_ALREADY_EXISTS = 0x10005;  // createCustomSharedMemory: made already
inline constexpr uint32_t KVADRALIB_INVALID_PARAMETER = 0x10007;
// Driver result -109: the shared-memory folder has no room for what the call makes. The protocol
// libraries answer it too when the named objects of their shared tables cannot be made for that.
inline constexpr uint32_t KVADRALIB_NOTABLE_TOCREATE_SHAREDMEMORY = 0x1006D;
inline constexpr uint32_t KVADRALIB_NOSUCCESS = 0x1012C;
inline constexpr uint32_t KVADRALIB_CANT_LOAD_ZOVCANDRVDLL = 0x1012D;
inline constexpr uint32_t KVADRALIB_INTERFACEFUNCTION_UNKNOWN = 0x1012E;
inline constexpr uint32_t KVADRALIB_RBUFOVERFLOW = 0x10131;
inline constexpr uint32_t KVADRALIB_HWRBUFOVERFLOW = 0x10132;
