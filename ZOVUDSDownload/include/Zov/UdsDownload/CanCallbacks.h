#pragma once
// The four CAN functions a host may hand to DLL_StartupGeneric instead of the CAN driver library.
// They exchange the driver's own frame record (CMSG of ZovCanDrv.h, 20 bytes): identifier, data
// length, one unused byte, the flags (set to 1, a 29-bit frame, on sending; on reading, frames
// whose flags masked with 0x81 are not 1, so echoes and 11-bit frames, are skipped), 8 data bytes
// and the driver's receive time (not used). Every function returns 0 for success.

#include "Zov/CanDrv/ZovCanDrv.h"

#include <cstdint>

extern "C" {

typedef int32_t (*ZovUdsCanOpen)(uint32_t* handle, uint32_t net, uint32_t baudRate);
typedef int32_t (*ZovUdsCanClose)(uint32_t handle);
// Reads one frame; non-zero when none is there. How long it may wait is the host's matter.
typedef int32_t (*ZovUdsCanRead)(uint32_t handle, CMSG* message);
typedef int32_t (*ZovUdsCanWrite)(uint32_t handle, const CMSG* message);

struct CanCallbacks {
    ZovUdsCanOpen open;
    ZovUdsCanClose close;
    ZovUdsCanRead read;
    ZovUdsCanWrite write;
};
}
