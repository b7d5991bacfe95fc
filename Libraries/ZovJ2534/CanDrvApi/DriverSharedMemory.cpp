#include "Zov/J2534/DriverSharedMemory.h"

#include "Zov/J2534/ZovCanDrvApi.h"
#include "Zov/Platform/SharedMemory.h"

namespace Zov::J2534 {

std::unique_ptr<Zov::Platform::SharedMemory> OpenDriverSharedMemory(IZovCanDrvApi* can, const std::string& name,
                                                                    uint32_t size, uint32_t& refused) {
    using Zov::Platform::SharedMemory;
    refused = 0;
    std::error_code error;
    if (auto memory = SharedMemory::Open("shm", name, size, SharedMemory::Mode::Open, {}, error)) return memory;
    // The driver's protection value 4: read and write.
    constexpr uint32_t kReadWrite = 4;
    // Without an object the base class loads the driver for the one call; an object answers
    // for its own driver, also when it cannot load it.
    const uint32_t made = can ? can->createCustomSharedMemory(name.c_str(), 0, size, kReadWrite)
                              : IZovCanDrvApi().createCustomSharedMemory(name.c_str(), 0, size, kReadWrite);
    if (made != 0 && made != KVADRALIB_ALREADY_EXISTS) {
        refused = made;
        return nullptr;
    }
    return SharedMemory::Open("shm", name, size, SharedMemory::Mode::Open, {}, error);
}

uint32_t NamedObjectRefusal(const std::error_code& error) {
    return error == std::errc::no_space_on_device ? KVADRALIB_NOTABLE_TOCREATE_SHAREDMEMORY : 0;
}

}  // namespace Zov::J2534
