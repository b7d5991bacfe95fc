#pragma once
// The device map "ZOVDeviceMap.ini" beside the program: which nets are served by a device of
// an outside J2534 interface library instead of the CAN driver.
//
//   [Netnumber<net>]  Protocol=...RAWCAN...  Channel=<n>  DeviceID=<id>
//   [DeviceInformation<id>]  DeviceName=<name>   (default "KVADRANET")

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct ZovMappedDevice {
    std::string name;
    uint32_t protocolId = 0;  // 0x9000 + the map's channel (the J2534-2 CAN channel numbering)
};

// The device of `net` in the map file `file` (the program's map when empty); none when the
// map has no section, no raw CAN protocol or no device id for the net.
std::optional<ZovMappedDevice> FindRawCanDevice(uint32_t net, const std::filesystem::path& file = {});
