#pragma once
// The device map "ZOVDeviceMap.ini" beside the program: which nets are served by a device of
// an outside J2534 interface library instead of the CAN driver. Read by the pass-through
// library (raw CAN channels) and by the ISO 15765 protocol library.
//
//   [Netnumber<net>]  Protocol=...  Channel=<n>  DeviceID=<id>
//   [DeviceInformation<id>]  DeviceName=<name>   (default "KVADRANET")

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct ZovMappedDevice {
    std::string name;
    uint32_t protocolId = 0;  // the J2534 protocol id of the device's channel
};

// The device of `net` in the map file `file` (the program's map when empty); none when the
// map has no section, no raw CAN protocol or no device id for the net. Protocol id: 0x9000 +
// the map's channel (the J2534-2 CAN channel numbering).
std::optional<ZovMappedDevice> FindRawCanDevice(uint32_t net, const std::filesystem::path& file = {});

// The device of `net` for the ISO 15765 library: "KWP2000onCAN" maps to protocol id 0x9400 +
// channel (ISO 15765 on the device's channel), "KWP2000onKLine" to 4 (ISO 14230). None when
// the protocol is neither or the device id is missing.
std::optional<ZovMappedDevice> FindIsoDevice(uint32_t net, const std::filesystem::path& file = {});
