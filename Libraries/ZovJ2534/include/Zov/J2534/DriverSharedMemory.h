#pragma once
// Named shared memory that the CAN driver makes for the protocol libraries: the tables that the
// handles of every process share (the ISO 15765 request queue, the J1939 NAMEs). A table that
// exists is opened; one that does not is made by the driver (createCustomSharedMemory of the
// CAN driver access object, which keeps it for the machine's processes) and then opened.

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

class IZovCanDrvApi;

namespace Zov::Platform {
class SharedMemory;
}

namespace Zov::J2534 {

// The segment `name` of `size` bytes (kind "shm"). Without it, `can` makes it (its code, such as
// 0x1012D when its driver cannot be loaded, is a refusal); with no object, the driver is loaded
// for that one call. A name the driver finds made already counts as made. Null when the segment
// cannot be had: `refused` is then the driver's code when it refused to make it, else 0 (made,
// and still not to be opened).
std::unique_ptr<Zov::Platform::SharedMemory> OpenDriverSharedMemory(IZovCanDrvApi* can, const std::string& name,
                                                                    uint32_t size, uint32_t& refused);

// The code of a named object beside such a table (its mutex, an event) that cannot be made: when
// the shared-memory folder has no room, the driver's code for that (as for the table itself),
// else 0, for the library's own code.
uint32_t NamedObjectRefusal(const std::error_code& error);

}  // namespace Zov::J2534
