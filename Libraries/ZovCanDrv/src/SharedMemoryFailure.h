#pragma once
// The driver's answer when shared memory it makes for a call cannot be had.

#include "Zov/CanDrv/ZovCanDrv.h"

#include <system_error>

namespace Zov::CanDrv {

// No room left in the shared-memory folder is kCanErrNoSharedMemoryRoom, whatever the call; any
// other failure is the call's own `otherwise`.
inline int32_t SharedMemoryFailure(const std::error_code& error, int32_t otherwise) {
    return error == std::errc::no_space_on_device ? kCanErrNoSharedMemoryRoom : otherwise;
}

}  // namespace Zov::CanDrv
