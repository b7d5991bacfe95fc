// Reading the device map.

#include "DeviceMap.h"

#include "Zov/Platform/ProfileFile.h"
#include "Zov/Platform/SharedLibrary.h"
#include "Zov/Platform/Text.h"

namespace {

constexpr int32_t kMissing = -1;
constexpr size_t kMaxDeviceName = 79;  // the back-end keeps names in 80 characters

using Zov::Platform::Narrow;
std::u16string Ascii(const std::string& text) { return Zov::Platform::Widen(text); }

}  // namespace

std::optional<ZovMappedDevice> FindRawCanDevice(uint32_t net, const std::filesystem::path& file) {
    const std::filesystem::path map = file.empty() ? Zov::Platform::ExecutableFolder() / "ZOVDeviceMap.ini" : file;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(map, ec)) return std::nullopt;
    const std::u16string section = Ascii("Netnumber" + std::to_string(net));
    const std::string protocol = Narrow(Zov::Platform::ReadProfileString(map, section, u"Protocol", u""));
    if (protocol.find("RAWCAN") == std::string::npos) return std::nullopt;
    const int32_t deviceId = Zov::Platform::ReadProfileInt(map, section, u"DeviceID", kMissing);
    if (deviceId == kMissing) return std::nullopt;
    const int32_t channel = Zov::Platform::ReadProfileInt(map, section, u"Channel", 0);
    ZovMappedDevice device;
    device.protocolId = 0x9000u + uint32_t(channel);
    device.name = Narrow(Zov::Platform::ReadProfileString(map, Ascii("DeviceInformation" + std::to_string(deviceId)),
                                                          u"DeviceName", u"KVADRANET"));
    if (device.name.size() > kMaxDeviceName) device.name.resize(kMaxDeviceName);
    return device;
}
