#pragma once
// KWP 2000 on K-Line through the CAN driver's K-Line support: the interface wakes the line
// (instruction 184) and carries each K-Line frame in CAN-sized pieces.

#include "Iso15765Config.h"

#include <cstdint>
#include <vector>

class IZovCanDrvApi;
namespace Zov::Platform {
class Event;
}

namespace Zov::Iso15765 {

// Fast initialisation and StartCommunication within the time-out of the request that wakes the
// line; sets the process's K-Line flag on success, clears it on failure.
uint32_t InitKLineOnCan(const HandleConfig& config, IZovCanDrvApi* can, Platform::Event* retrigger,
                        uint32_t timeoutMs);

// One request (service id first). The answer is the ECU's data from its service id on,
// followed by the 4-byte time stamp of the last piece read. Responses pending (0x78) are
// waited out, each setting the retrigger event.
uint32_t KLineTransactOnCan(const HandleConfig& config, const uint8_t* request, uint32_t length,
                            std::vector<uint8_t>& answer, IZovCanDrvApi* can, Platform::Event* retrigger,
                            uint32_t timeoutMs);

}  // namespace Zov::Iso15765
