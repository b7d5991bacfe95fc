#pragma once
// Real CAN buses behind a virtual net: a SocketCAN interface of the kernel, or a serial-line
// adapter speaking SLCAN on a tty. The setting of net <n> is the environment variable
// ZOV_CANDRV_NET<n>: "socketcan:<interface>" or "slcan:<tty path>"; without it the net is
// purely virtual.

#include "Zov/CanDrv/ZovCanDrv.h"

#include <memory>
#include <string>

namespace Zov::CanDrv {

class RealBus {
public:
    virtual ~RealBus() = default;
    // Bit rate of the bus as a driver baud index. SocketCAN leaves it to the system's
    // configuration of the interface (it needs administrator rights).
    virtual bool SetBaud(uint32_t index) = 0;
    virtual bool Write(const CMSG& frame) = 0;
    // Up to `max` frames within `timeoutMs`: their number, 0 when none came, -1 when the bus
    // has failed.
    virtual int Read(CMSG* frames, int max, int timeoutMs) = 0;
};

// The setting of `net`, or "" for a virtual net.
std::string RealBusSetting(uint32_t net);
// Opens the bus a setting names; null with a reason when it cannot.
std::unique_ptr<RealBus> OpenRealBus(const std::string& setting, uint32_t baud, std::string& error);

}  // namespace Zov::CanDrv
