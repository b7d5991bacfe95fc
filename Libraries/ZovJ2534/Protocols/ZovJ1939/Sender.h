#pragma once
// Putting a request on the bus: single frames, NMEA 2000 fast packets and the J1939-21
// transport protocol (broadcast announce, request to send / clear to send), on the CAN driver
// access object of the request.

#include "Zov/J2534/ProtocolLibrary.h"

#include <cstdint>

namespace Zov::J1939 {

// `request` is the 6-byte header followed by the data. 0 or an error code.
uint32_t SendRequest(uint32_t handle, IZovCanDrvApi* can, const uint8_t* request, uint32_t length,
                     ZovRetriggerEvent* retrigger);

}  // namespace Zov::J1939
