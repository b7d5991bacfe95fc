// The device map beside the program (which nets a device of an outside J2534 library serves)
// with any bytes: both readers come back with a device or none, and a device's name within what
// its back-end keeps (79 characters for raw CAN, 63 for ISO 15765).
//
// Input: the net asked for (a byte), then the map file.

#include "DeviceMap.h"

#include "Zov/Platform/Files.h"
#include "Zov/TestSupport/TempFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const std::filesystem::path map = Zov::TestSupport::ProcessScratchFolder() / "ZOVDeviceMap.ini";
    if (Zov::Platform::WriteFileAtomically(map, std::span(data + 1, size - 1))) std::abort();
    const uint32_t net = data[0];
    if (const auto raw = FindRawCanDevice(net, map); raw && raw->name.size() > 79) std::abort();
    if (const auto iso = FindIsoDevice(net, map); iso && iso->name.size() > 63) std::abort();
    return 0;
}
