#pragma once
// The CAN driver library as this library reaches it directly: the four functions the bus-load
// generator binds by ordinal, the close that frees a generator's driver channel, and the net
// coupling of the virtual nets. Loaded once, beside this library first, and kept.

#include "Zov/CanDrv/ZovCanDrv.h"

#include <cstdint>

namespace Zov::File1 {

struct CanDriverLink {
    using Open = int32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const char*, const char*, const char*,
                             int32_t*);
    using SetBaudrate = int32_t (*)(int32_t, uint32_t);
    using Send = int32_t (*)(int32_t, CMSG*, int32_t*);
    using BusLoad = int32_t (*)(int32_t, void*);
    using Close = int32_t (*)(int32_t);
    using SetVirtual = int32_t (*)(uint32_t, uint32_t, int32_t);

    Open open = nullptr;                // ordinal 1
    SetBaudrate setBaudrate = nullptr;  // ordinal 3
    Send send = nullptr;                // ordinal 8
    BusLoad busLoad = nullptr;          // ordinal 33
    Close close = nullptr;              // by name
    SetVirtual setVirtual = nullptr;    // by name

    // The bound functions; those the library lacks (or all, without the library) are null.
    static const CanDriverLink& Get();
};

}  // namespace Zov::File1
