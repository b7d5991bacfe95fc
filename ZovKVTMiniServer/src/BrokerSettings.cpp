/*
 * Takes the listening address and port from the environment and describes, as lines of text, what
 * the registry holds about the runtimes the broker can start. ReadBrokerSettings supplies the
 * settings that SettingsReport then prints beside the port really in use. The report walks two
 * levels of subkeys, customer and then version, and opens a new key for each lookup, so nothing is
 * kept between calls. A key or value that cannot be read becomes words in the report, not an
 * error.
 */
#include "BrokerSettings.h"

#include <Zov/KVT/BrokerPort.h>
#include <Zov/Platform/Registry.h>
#include <Zov/Platform/Text.h>

#include <cstdlib>

namespace Zov::KVT::Broker {
namespace {

using Zov::Platform::RegistryKey;
using Zov::Platform::RegistryStatus;
using Zov::Platform::Utf16ToUtf8;

constexpr const char* kInstalledKey = "SOFTWARE\\JavaSoft\\Prefs\\Brennack\\KVT";
// The runtime's folders, read as the runtime reads them: the registry's value, else the variable.
constexpr const char* kRuntimeKey = "SOFTWARE\\Brennack\\ZovDataCollection";

// Empty stands alike for a key that does not open, a missing value and an empty value;
// SettingsReport turns it into "(none)" and a warning.
std::string RuntimeFolder(const char* valueName) {
    RegistryKey key;
    std::u16string value;
    if (key.Open(std::string_view(kRuntimeKey)) == RegistryStatus::Success &&
        key.QueryString(Zov::Platform::Utf8ToUtf16(valueName), value) == RegistryStatus::Success && !value.empty())
        return Utf16ToUtf8(value) + " (registry value " + valueName + ")";
    return {};
}

// A path that does not open gives no names, so the loops in SettingsReport simply do not run for
// it.
std::vector<std::u16string> Subkeys(const std::string& path) {
    RegistryKey key;
    std::vector<std::u16string> names;
    if (key.Open(std::string_view(path)) == RegistryStatus::Success) key.EnumSubkeys(names);
    return names;
}

// "customer 7 version 1.00.0000: Port 41000, MaxIdleTime 300, KVT_DC /path".
std::string InstalledVersion(const std::string& customer, const std::string& version, bool& startable) {
    RegistryKey key;
    std::string line = "installed runtime: customer " + customer + " version " + version + ":";
    // Cleared before the key is opened, so that the early return below leaves it false.
    startable = false;
    if (key.Open(std::string_view(std::string(kInstalledKey) + "\\" + customer + "\\" + version)) !=
        RegistryStatus::Success)
        return line + " cannot be read";
    uint32_t number = 0;
    line += key.QueryDword(u"Port", number) == RegistryStatus::Success ? " Port " + std::to_string(number)
                                                                        : " no Port";
    // The registry value is unsigned; the cast shows a stored 0xFFFFFFFF as -1.
    line += key.QueryDword(u"MaxIdleTime", number) == RegistryStatus::Success
                ? ", MaxIdleTime " + std::to_string(int32_t(number))
                : ", no MaxIdleTime";
    std::u16string launcher;
    if (key.QueryString(u"KVT_DC", launcher) == RegistryStatus::Success && !launcher.empty()) {
        // Only a non-empty KVT_DC decides this: the path is not checked on disk, and a missing
        // Port or MaxIdleTime does not clear it.
        startable = true;
        line += ", KVT_DC " + Utf16ToUtf8(launcher);
    } else {
        line += ", no KVT_DC (the launcher's path): it is not started";
    }
    return line;
}

}  // namespace

BrokerSettings ReadBrokerSettings(std::string& warning) {
    BrokerSettings settings;
    // A variable that is set but empty counts as unset and keeps the default; other text is taken
    // over unchecked.
    if (const char* address = std::getenv("ZOV_LISTEN_ADDRESS"); address && *address) settings.address = address;
    settings.port = ReadBrokerPort(warning);
    return settings;
}

std::vector<std::string> SettingsReport(const BrokerSettings& settings, unsigned listeningPort) {
    std::vector<std::string> lines;
    const std::string root = RegistryKey::Root().string();
    lines.push_back("listening on " + settings.address + ":" + std::to_string(listeningPort) +
                    " (ZOV_LISTEN_ADDRESS, ZOV_BROKER_PORT); registry " + (root.empty() ? "(none)" : root) +
                    " (ZOV_REGISTRY)");
    // One startable version of one customer is enough to keep the warning after the loops away.
    bool any = false;
    for (const auto& customer : Subkeys(kInstalledKey))
        for (const auto& version : Subkeys(std::string(kInstalledKey) + "\\" + Utf16ToUtf8(customer))) {
            bool startable = false;
            lines.push_back(InstalledVersion(Utf16ToUtf8(customer), Utf16ToUtf8(version), startable));
            any = any || startable;
        }
    if (!any)
        lines.push_back(std::string("warning: no installed runtime with a launcher path under ") + kInstalledKey +
                        "\\<customer>\\<version>: every request is answered with 0");
    const std::string odx = RuntimeFolder("ODXDirectory");
    const std::string project = RuntimeFolder("ProjectDirectory");
    lines.push_back("runtimes it starts serve the ODX folder " + (odx.empty() ? std::string("(none)") : odx) +
                    " and the project folder " + (project.empty() ? std::string("(none)") : project) +
                    "; their error log KVTDcErr.log goes to the launcher's folder");
    // Either folder missing brings the warning, not only both.
    if (odx.empty() || project.empty())
        lines.push_back(std::string("warning: without an ODX and a project folder (registry values ODXDirectory and "
                                    "ProjectDirectory of ") +
                        kRuntimeKey + ") every service of the runtimes it starts fails");
    return lines;
}

}  // namespace Zov::KVT::Broker
