#pragma once
// Connects a virtual net to its real bus (RealBus.h). One process on the machine does it for
// the net: the first that opens a handle on it while no live process does. Its bridge is a
// node of the net that receives everything and writes it to the real bus, and sends what the
// real bus carries onto the net. It ends when the process closes its last handle on the net;
// then the next process that opens a handle, or sends, takes over.

#include "NetBus.h"

#include <memory>

namespace Zov::CanDrv {

class RealBusBridge {
public:
    // Starts this process's bridge for the net when it has a real bus and nobody bridges it.
    static void EnsureFor(const std::shared_ptr<NetBus>& bus);
    static void StopFor(uint32_t net);
};

}  // namespace Zov::CanDrv
