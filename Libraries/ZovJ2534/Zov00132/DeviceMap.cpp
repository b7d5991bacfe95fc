// Reading the device map.

#include "DeviceMap.h"

#include "Zov/Platform/ProfileFile.h"
#include "Zov/Platform/SharedLibrary.h"
#include "Zov/Platform/Text.h"

namespace {

// Default for an absent DeviceID; a map that holds -1 there is treated as having none.
constexpr int32_t kMissing = -1;
constexpr size_t kMaxRawCanDeviceName = 79;  // the raw CAN back-end keeps names in 80 characters
constexpr size_t kMaxIsoDeviceName = 63;     // the ISO 15765 library keeps names in 64 characters
constexpr size_t kMaxDeviceId = 15;

using Zov::Platform::Narrow;
std::u16string Ascii(const std::string& text) { return Zov::Platform::Widen(text); }

std::filesystem::path MapFile(const std::filesystem::path& file) {
    return file.empty() ? Zov::Platform::ExecutableFolder() / "ZOVDeviceMap.ini" : file;
}

std::u16string NetSection(uint32_t net) { return Ascii("Netnumber" + std::to_string(net)); }

// Device id "3" is looked up in section "DeviceInformation3". Without a DeviceName entry the name
// is KVADRANET, and one over the limit is cut, not refused.
std::string DeviceName(const std::filesystem::path& map, const std::string& deviceId, size_t limit) {
    std::string name = Narrow(
        Zov::Platform::ReadProfileString(map, Ascii("DeviceInformation" + deviceId), u"DeviceName", u"KVADRANET"));
    if (name.size() > limit) name.resize(limit);
    return name;
}

}  // namespace

std::optional<ZovMappedDevice> FindRawCanDevice(uint32_t net, const std::filesystem::path& file) {
    const std::filesystem::path map = MapFile(file);
    std::error_code ec;
    // With the error code passed in, a file that is absent or cannot be queried gives false
    // instead of an exception, so it counts as no device.
    if (!std::filesystem::is_regular_file(map, ec)) return std::nullopt;
    const std::u16string section = NetSection(net);
    const std::string protocol = Narrow(Zov::Platform::ReadProfileString(map, section, u"Protocol", u""));
    // A match anywhere in the value is enough, and it is case-sensitive.
    if (protocol.find("RAWCAN") == std::string::npos) return std::nullopt;
    const int32_t deviceId = Zov::Platform::ReadProfileInt(map, section, u"DeviceID", kMissing);
    if (deviceId == kMissing) return std::nullopt;
    const int32_t channel = Zov::Platform::ReadProfileInt(map, section, u"Channel", 0);
    ZovMappedDevice device;
    // Channel 2 gives 0x9002; a section without a Channel entry gives 0x9000.
    device.protocolId = 0x9000u + uint32_t(channel);
    device.name = DeviceName(map, std::to_string(deviceId), kMaxRawCanDeviceName);
    return device;
}

std::optional<ZovMappedDevice> FindIsoDevice(uint32_t net, const std::filesystem::path& file) {
    const std::filesystem::path map = MapFile(file);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(map, ec)) return std::nullopt;
    const std::u16string section = NetSection(net);
    const std::string protocol = Narrow(Zov::Platform::ReadProfileString(map, section, u"Protocol", u""));
    const bool onCan = protocol.find("KWP2000onCAN") != std::string::npos;
    // CAN wins when the value names both protocols.
    const bool onKLine = !onCan && protocol.find("KWP2000onKLine") != std::string::npos;
    if (!onCan && !onKLine) return std::nullopt;
    // Read as text, unlike in FindRawCanDevice, so an id here need not be a number.
    std::string deviceId = Narrow(Zov::Platform::ReadProfileString(map, section, u"DeviceID", u""));
    if (deviceId.empty()) return std::nullopt;
    // Cut before the look-up, so a 20-character id finds its name under its first 15 characters.
    if (deviceId.size() > kMaxDeviceId) deviceId.resize(kMaxDeviceId);
    const int32_t channel = Zov::Platform::ReadProfileInt(map, section, u"Channel", 0);
    ZovMappedDevice device;
    // The channel counts only on CAN, where channel 1 gives 0x9401; K-line is 4 whatever the
    // channel.
    device.protocolId = onCan ? 0x9400u + uint32_t(channel) : 4u;
    device.name = DeviceName(map, deviceId, kMaxIsoDeviceName);
    return device;
}
