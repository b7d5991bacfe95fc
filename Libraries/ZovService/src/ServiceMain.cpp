#include <Zov/Service/ServiceMain.h>

#include <Zov/Platform/Files.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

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

std::string ProgramPath() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

// Writes the unit file (atomically), enables and starts the unit and waits until it runs.
bool Install(const SERVICE& service, const char* folderArg) {
    const std::string folder = folderArg && *folderArg ? std::string(folderArg) : Zov::Service::DefaultUnitFolder();
    const std::string program = ProgramPath();
    if (folder.empty() || program.empty()) return false;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path unitPath = fs::absolute(fs::path(folder) / Zov::Service::UnitFileName(service.name), ec);
    if (ec) return false;
    const fs::path temp = unitPath.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << Zov::Service::UnitFileText(service.name, program);
        if (!out.flush()) {
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, unitPath, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    Manager().Run({"daemon-reload"});
    if (Manager().Run({"enable", "--now", unitPath.string()}) != 0) return false;
    return WaitForState(unitPath.filename().string(), true);
}

// Stops and disables the unit, waits until it has stopped, and removes the unit file from the
// user's unit folder.
bool Remove(const SERVICE& service) {
    const std::string unit = Zov::Service::UnitFileName(service.name);
    if (Manager().Run({"disable", "--now", unit}) != 0) return false;
    if (!WaitForState(unit, false)) return false;
    const std::string folder = Zov::Service::DefaultUnitFolder();
    if (!folder.empty()) {
        std::error_code ec;
        fs::remove(fs::path(folder) / unit, ec);
        if (ec) return false;
    }
    Manager().Run({"daemon-reload"});
    return true;
}

// Foreground run: SIGTERM and SIGINT are taken by a thread of their own (blocked everywhere
// else, so they reach it whichever thread the program's work runs on) and set the stop event.
int RunInForeground(const SERVICE& service) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);

    std::atomic<bool> done{false};
    std::thread watcher([&] {
        const timespec tick{0, 200'000'000};
        while (!done.load()) {
            if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) {
                if (service.stopEvent) service.stopEvent->Set();
                return;
            }
        }
    });

    int result = 0;
    if (!service.start || service.start() == 0) {
        result = 1;
    } else if (service.run) {
        service.run();
    }
    done = true;
    watcher.join();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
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
