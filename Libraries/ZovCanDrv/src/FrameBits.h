#pragma once
// Length of a CAN frame on the wire, for bus load and bit timing.

#include <cstdint>

namespace Zov::CanDrv {

// Bits a frame occupies on the bus: start of frame through CRC with the stuff bits that its
// actual contents need, then CRC delimiter, acknowledge slot and delimiter, end of frame and the
// 3-bit intermission. `data` holds at least `len` (0 to 8) bytes; a remote frame carries no data
// field (its length code still says how many bytes it asks for).
uint32_t FrameBitsOnBus(uint32_t id, bool extended, uint8_t len, const uint8_t* data, bool remote = false);

}  // namespace Zov::CanDrv
