// The in-process host library, loaded by full path and counted for the whole process.
#include <Zov_DC/InProcessHost.h>

#include <Zov/KVT/VersionEntry.h>
#include <Zov/Platform/ProcessExit.h>
#include <Zov/Platform/Text.h>

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace Zov::DC::InProcessHost {
namespace {

using StartFunction = int (*)(int, int, const wchar_t*, int);
using StopFunction = int (*)();

struct HostLibrary {
    std::mutex lock;  // held while the host library's start or stop runs: before its own lock
    int users = 0;
    void* handle = nullptr;
    StartFunction start = nullptr;
    StopFunction stop = nullptr;
    bool ownFolderFailed = false;  // this server's folder is not tried again in the process
    std::optional<std::string> firstFolder;  // tests: looked in instead of this server's folder
};

// Also used by the threads of the connections (a heartbeat's failure disconnects), which may run
// while the process exits: it lives as long as the process.
HostLibrary& Host() {
    static auto* host = new HostLibrary;
    return *host;
}

// Loads the library from `folder` (absolute) and finds both functions; a library without them
// stays loaded, as the caller then has a handle and tries no other place.
void LoadFrom(HostLibrary& host, const std::string& folder) {
    if (folder.empty() || folder.front() != '/') return;
    const std::string path = (std::filesystem::path(folder) / kLibraryFile).string();
    host.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!host.handle) return;
    host.start = reinterpret_cast<StartFunction>(dlsym(host.handle, "fn_ZovKVTClient_Start"));
    host.stop = reinterpret_cast<StopFunction>(dlsym(host.handle, "fn_ZovKVTClient_Stop"));
}

void Unload(HostLibrary& host) {
    host.start = nullptr;
    host.stop = nullptr;
    if (host.handle) dlclose(host.handle);
    host.handle = nullptr;
}

}  // namespace

std::string ServerFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&ServerFolder), &info) || !info.dli_fname) return {};
    std::error_code ec;
    const auto path = std::filesystem::canonical(info.dli_fname, ec);
    if (ec) return {};
    return path.parent_path().string();
}

std::string LauncherFolder(const std::u16string& launcherPath) {
    const size_t last = launcherPath.find_last_of(u"/\\");
    if (last == std::u16string::npos) return {};
    std::u16string folder = launcherPath.substr(0, last);
    for (char16_t& c : folder)
        if (c == u'\\') c = u'/';
    if (folder.empty()) folder = u"/";
    // The folder's name as the file system takes it, whatever its characters.
    return folder.front() == u'/' ? Zov::Platform::Utf16ToUtf8(folder) : std::string();
}

bool Start(const std::u16string& version, uint32_t customer, unsigned basePort) {
    HostLibrary& host = Host();
    std::lock_guard guard(host.lock);
    if (Zov::Platform::ProcessExiting()) return false;  // the host library refuses it too
    if (host.users != 0) {
        ++host.users;
        return true;
    }
    if (!host.handle && !host.ownFolderFailed) {
        LoadFrom(host, host.firstFolder ? *host.firstFolder : ServerFolder());
        if (!host.handle || !host.start || !host.stop) host.ownFolderFailed = true;
    }
    if (!host.handle) {
        int customerOut = 0, port = 0, idle = 0;
        std::u16string installed, launcher;
        if (Zov::KVT::fn_GetInstalledDataCollection(int(customer), version, &customerOut, &port, &installed, &idle,
                                                    &launcher) == 0)
            LoadFrom(host, LauncherFolder(launcher));
    }
    if (!host.handle || !host.start || !host.stop) return false;
    const std::wstring wide = Zov::Platform::Utf16ToWide(version);  // one code point per wide unit
    host.start(int(basePort), int(customer), wide.c_str(), -1);
    host.users = 1;
    return true;
}

bool Stop() {
    HostLibrary& host = Host();
    std::lock_guard guard(host.lock);
    if (host.users == 0) return false;
    if (--host.users != 0) return false;
    // While the process exits, the host library has stopped the runtime itself and stays loaded.
    if (Zov::Platform::ProcessExiting()) return false;
    host.stop();
    Unload(host);
    return true;
}

namespace Testing {

void LookFirstIn(std::optional<std::string> folder) {
    HostLibrary& host = Host();
    std::lock_guard guard(host.lock);
    host.firstFolder = std::move(folder);
    host.ownFolderFailed = false;
}

}  // namespace Testing

int UserCount() {
    HostLibrary& host = Host();
    std::lock_guard guard(host.lock);
    return host.users;
}

}  // namespace Zov::DC::InProcessHost
