#include <Zov/Service/ServiceMain.h>

#include <Zov/Platform/Files.h>
#include <Zov/Platform/StopSignals.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Zov::Service::ISystemManager;

namespace {

// The system manager reports a unit as started or stopped within this many polls.
constexpr int kStatePolls = 100;
constexpr auto kStatePollInterval = std::chrono::milliseconds(100);

std::mutex g_lock;
SERVICE g_service;
ISystemManager* g_manager = nullptr;

ISystemManager& Manager() {
    static std::unique_ptr<ISystemManager> systemctl = Zov::Service::MakeSystemctl();
    return g_manager ? *g_manager : *systemctl;
}

bool WaitForState(const std::string& unit, bool active) {
    for (int i = 0; i < kStatePolls; ++i) {
        const bool isActive = Manager().Run({"is-active", "--quiet", unit}) == 0;
        if (isActive == active) return true;
        std::this_thread::sleep_for(kStatePollInterval);
    }
    return false;
}

// The program's settings (variables starting with the service's prefix), sorted by name.
std::vector<std::pair<std::string, std::string>> Settings(const std::string& prefix) {
    std::vector<std::pair<std::string, std::string>> settings;
    if (prefix.empty()) return settings;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos || !text.starts_with(prefix)) continue;
        settings.emplace_back(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    std::sort(settings.begin(), settings.end());
    return settings;
}

bool WriteFileAtomically(const fs::path& path, const std::string& text) {
    const fs::path temp = path.string() + ".tmp";
    std::error_code ec;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, path, ec);
    if (ec) fs::remove(temp, ec);
    return !ec;
}

// Writes the unit file into the user's unit folder, enables and starts the unit and waits until it
// runs. The unit runs the program file in `folderArg`, else in the current folder. A unit of that
// name in the unit folder is an installed service: it is left as it is and the install fails. A
// unit that does not come up stays installed, as written.
bool Install(const SERVICE& service, const char* folderArg) {
    std::error_code ec;
    const fs::path folder = folderArg && *folderArg ? fs::path(folderArg) : fs::current_path(ec);
    if (ec || folder.empty()) return false;
    const std::string program = fs::absolute(folder / service.programFile, ec).string();
    const std::string units = Zov::Service::DefaultUnitFolder();
    if (ec || units.empty()) return false;
    fs::create_directories(units, ec);
    const fs::path unitPath = fs::path(units) / Zov::Service::UnitFileName(service.name);
    if (fs::exists(fs::symlink_status(unitPath, ec))) return false;
    if (!WriteFileAtomically(unitPath, Zov::Service::UnitFileText(service.name, program,
                                                                  Settings(service.settingsPrefix))))
        return false;
    Manager().Run({"daemon-reload"});
    const std::string unit = unitPath.filename().string();
    return Manager().Run({"enable", "--now", unitPath.string()}) == 0 && WaitForState(unit, true);
}

// Stops and disables the unit, waits until it has stopped, and removes the unit file from the
// user's unit folder. Once disabled, the file goes even when the unit does not stop in time (the
// removal then fails), as a service marked for deletion goes once it has stopped.
bool Remove(const SERVICE& service) {
    const std::string unit = Zov::Service::UnitFileName(service.name);
    if (Manager().Run({"disable", "--now", unit}) != 0) return false;
    const bool stopped = WaitForState(unit, false);
    bool removed = true;
    const std::string folder = Zov::Service::DefaultUnitFolder();
    if (!folder.empty()) {
        std::error_code ec;
        fs::remove(fs::path(folder) / unit, ec);
        removed = !ec;
    }
    Manager().Run({"daemon-reload"});
    return stopped && removed;
}

// Foreground run: SIGTERM and SIGINT set the stop event.
int RunInForeground(const SERVICE& service) {
    const sigset_t previous = Zov::Platform::BlockStopSignals();
    int result = 0;
    {
        Zov::Platform::StopSignalWatcher watcher([&service] {
            if (service.stopEvent) service.stopEvent->Set();
        });
        if (!service.start || service.start() == 0) {
            result = 1;
        } else if (service.run) {
            service.run();
        }
    }
    Zov::Platform::RestoreSignalMask(previous);
    return result;
}

}  // namespace

void fn_SetService(const SERVICE* service) {
    std::lock_guard guard(g_lock);
    g_service = service ? *service : SERVICE{};
}

void fn_SetSystemManager(ISystemManager* manager) {
    std::lock_guard guard(g_lock);
    g_manager = manager;
}

int fn_ServiceMain(int argc, char** argv) {
    SERVICE service;
    {
        std::lock_guard guard(g_lock);
        service = g_service;
    }
    if (argc < 2) return RunInForeground(service);
    if (std::strcmp(argv[1], "-i") == 0) {
        if (Install(service, argc > 2 ? argv[2] : nullptr)) {
            std::printf("\n\nService Installed Sucessfully\n");
            return 0;
        }
        std::printf("\n\nError Installing Service\n");
        return 1;
    }
    if (std::strcmp(argv[1], "-d") == 0) {
        if (Remove(service)) {
            std::printf("\n\nService UnInstalled Sucessfully\n");
            return 0;
        }
        std::printf("\n\nError UnInstalling Service\n");
        return 1;
    }
    std::printf("\n\nUnknown Switch Usage\n\nFor Install use %s -i\n\nFor UnInstall use %s -d\n",
                service.programFile.c_str(), service.programFile.c_str());
    return 2;
}
