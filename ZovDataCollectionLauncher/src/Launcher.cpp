#include "Launcher.h"

#include <Zov/KVTDataCollection/Runtime/ZovKVTConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTMain.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTRuntimeHost.h>

#include <Zov/KVT/CommLayer/RuntimePorts.h>
#include <Zov/Platform/Registry.h>
#include <Zov/Platform/StopSignals.h>
#include <Zov/Platform/Text.h>
#include <Zov/Platform/ThreadMessage.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

using namespace Zov::Platform;
using Zov::KVT::CommLayer::kRuntimePortCount;
using Zov::KVT::CommLayer::LastPortOf;
using Zov::KVT::CommLayer::PortOf;
using Zov::KVT::CommLayer::RuntimePort;

namespace {

constexpr uint32_t kIdleTimer = 1;
constexpr const char* kVersionKey = "SOFTWARE\\JavaSoft\\Prefs\\Brennack\\kvt";

// The installed product version ("kvtversion"), the version reported when -version is absent.
// The key is made when it is not there; a registry that cannot be written is still read.
std::u16string InstalledVersion() {
    RegistryKey key;
    std::u16string value;
    if (key.Create(Utf8ToUtf16(kVersionKey)) != RegistryStatus::Success &&
        key.Open(std::string_view(kVersionKey)) != RegistryStatus::Success)
        return {};
    if (key.QueryString(u"kvtversion", value) != RegistryStatus::Success) return {};
    return value;
}

// The ports the system hands to outgoing connections (net.ipv4.ip_local_port_range).
std::pair<unsigned, unsigned> EphemeralPorts() {
    unsigned low = 32768, high = 60999;
    if (std::FILE* file = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        unsigned a = 0, b = 0;
        if (std::fscanf(file, "%u %u", &a, &b) == 2 && a > 0 && a <= b) {
            low = a;
            high = b;
        }
        std::fclose(file);
    }
    return {low, high};
}

// A port of the block is held by another program. In the system's range of outgoing ports any
// program's connection may hold one for a while, so a block below that range is the way out.
void SuggestAnotherBasePort(unsigned base) {
    const auto [low, high] = EphemeralPorts();
    if (LastPortOf(base) < low || base > high) {
        std::fprintf(stderr, "ZovDataCollectionLauncher: another program holds a port of %u-%u: end it or choose "
                             "another base port (-baseport)\n", base, LastPortOf(base));
        return;
    }
    std::fprintf(stderr,
                 "ZovDataCollectionLauncher: another program holds a port of %u-%u, which lie in the system's range "
                 "for outgoing connections (%u-%u), where any program's connection may hold one: choose a base "
                 "port below %u (for example -baseport %u)\n",
                 base, LastPortOf(base), low, high, low,
                 low > 1024 + kRuntimePortCount ? (low - kRuntimePortCount) / 1000 * 1000 : 1024);
}

// A start that the runtime refused, and what to do about its cause: a port held
// by another program, or a listen address that this machine does not have.
void ReportRefusedStart(unsigned base, const std::string& error) {
    std::fprintf(stderr, "ZovDataCollectionLauncher: cannot start the runtime: %s\n", error.c_str());
    if (error.find(CZovKVTConnectionManager::kPortInUse) != std::string::npos) {
        SuggestAnotherBasePort(base);
    } else if (const char* address = std::getenv("ZOV_LISTEN_ADDRESS");
               address && *address &&
               error.find(CZovKVTConnectionManager::kAddressNotAvailable) != std::string::npos) {
        std::fprintf(stderr, "ZovDataCollectionLauncher: ZOV_LISTEN_ADDRESS is no IPv4 address of this machine: set "
                             "it to one (0.0.0.0 for all of them), or unset it for 127.0.0.1\n");
    }
}

std::string Folder(const std::u16string& folder) { return folder.empty() ? "(none)" : Utf16ToUtf8(folder); }

// Every session holds several descriptors (docs/running.md, "Many clients"): the soft limit, often
// 1024, goes up to the hard limit the process was given.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int RunLauncher(const LauncherOptions& options) {
    for (const std::string& warning : options.warnings)
        std::fprintf(stderr, "ZovDataCollectionLauncher: warning: %s\n", warning.c_str());
    RaiseDescriptorLimit();
    // Before any thread exists, so every thread inherits the mask.
    BlockStopSignals();
    MessageLoop loop;
    StopSignalWatcher signals([mainThread = loop.Id()] { PostQuitMessage(mainThread, 0); });

    // A file or folder "NoIcon" beside the program switched the tray icon off; there is no icon
    // here, so it changes nothing.
    // The installed version is looked up at every start; it is the version only without -version.
    const std::u16string installed = InstalledVersion();
    const std::u16string version = options.versionGiven ? options.version : installed;

    CZovKVTMainSock runtime;
    MessageWindow window("ZovDataCollectionLauncher");
    window.OnMessage(ZovKVTRuntime::WM_SET_IDLE_TIMER, [&](const Message& m) {
        SetTimer(window.Handle(), kIdleTimer, std::chrono::milliseconds(m.wParam));
        return LResult(0);
    });
    window.OnMessage(kWmTimer, [&](const Message& m) {
        if (m.wParam != kIdleTimer) return LResult(0);
        KillTimer(window.Handle(), kIdleTimer);
        if (runtime.GetConnectionCount() <= 0) PostQuitMessage(0);
        return LResult(0);
    });
    ZovKVTRuntime::SetHostWindow(window.Handle());

    if (options.basePort == 0) {
        std::fprintf(stderr, "ZovDataCollectionLauncher: -baseport needs a port from 1 to %u\n",
                     Zov::KVT::CommLayer::kHighestBasePort);
        return 1;
    }
    if (runtime.fn_StartDataCollection(options.basePort, options.customer, version, options.idleTimeMs) !=
        CZovKVTMain::kStarted) {
        ReportRefusedStart(options.basePort, runtime.GetStartError());
        ZovKVTRuntime::SetHostWindow(0);
        return 1;
    }
    const char* address = std::getenv("ZOV_LISTEN_ADDRESS");
    const unsigned int base = options.basePort;
    std::printf("ZovDataCollectionLauncher: serving on %s ports %u-%u (control %u, error %u, trace %u, data %u, "
                "status %u, ping %u)\n",
                address && *address ? address : "127.0.0.1", base, LastPortOf(base), PortOf(base, RuntimePort::Control),
                PortOf(base, RuntimePort::Error), PortOf(base, RuntimePort::Trace), PortOf(base, RuntimePort::Data),
                PortOf(base, RuntimePort::Status), PortOf(base, RuntimePort::Ping));
    if (auto* control = runtime.GetControlConnectionManager())
        std::printf("ZovDataCollectionLauncher: ODX folder %s, project folder %s\n",
                    Folder(control->GetOdxDirectory()).c_str(), Folder(control->GetProjectDirectory()).c_str());
    if (options.idleTimeMs >= 0)
        std::printf("ZovDataCollectionLauncher: ends %d ms after its last control session\n", options.idleTimeMs);
    std::fflush(stdout);

    loop.Run();

    runtime.fn_StopDataCollection();
    ZovKVTRuntime::SetHostWindow(0);
    // A service that the stop gave up waiting for ends with the process, which then ends at once
    // (the runtime sees to it): its "stopped" line goes out first.
    std::printf("ZovDataCollectionLauncher: stopped\n");
    return 0;
}
