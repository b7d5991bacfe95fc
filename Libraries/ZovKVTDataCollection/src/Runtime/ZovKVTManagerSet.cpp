#include <Zov/KVTDataCollection/Runtime/ZovKVTManagerSet.h>

#include <Zov/KVTDataCollection/Runtime/ZovKVTChannelThreadState.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTDataConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTErrorConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTPingConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTStatusConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTTraceConnectionManager.h>

#include <dlfcn.h>

#include <vector>

namespace {

// A host may unload the library once the runtime has stopped; a thread still running here must
// not lose its code. The library is kept loaded for the rest of the process.
void KeepLibraryLoaded() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&KeepLibraryLoaded), &info) || !info.dli_fname) return;
    (void)dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

CZovKVTManagerSet::CZovKVTManagerSet() = default;

CZovKVTManagerSet::~CZovKVTManagerSet() {
    CZovKVTConnectionManager::DestroyOwned(control);
    CZovKVTConnectionManager::DestroyOwned(data);
    CZovKVTConnectionManager::DestroyOwned(trace);
    CZovKVTConnectionManager::DestroyOwned(error);
    CZovKVTConnectionManager::DestroyOwned(status);
    CZovKVTConnectionManager::DestroyOwned(ping);
}

bool CZovKVTManagerSet::Stop() {
    // Control first: its channels end their sessions on the other ports as they go, each after
    // the current execution of its service threads. Each ping looks its application up on the
    // control port: once the sessions have ended, the ping port lets go of it before the rest of
    // the control manager goes, so that no ping calls into a manager that is partly gone (the
    // ping sessions themselves end with their port, last).
    if (control) control->Shutdown();
    if (ping) ping->LetGoOfControlPort();
    CZovKVTConnectionManager* const ordered[] = {control.get(), data.get(),   trace.get(),
                                                 error.get(),   status.get(), ping.get()};
    for (CZovKVTConnectionManager* manager : ordered)
        if (manager) manager->EndService();

    std::vector<std::shared_ptr<CZovKVTChannelThreadState>> lingering;
    for (CZovKVTThreadConnectionManager* manager : {static_cast<CZovKVTThreadConnectionManager*>(control.get()),
                                                    static_cast<CZovKVTThreadConnectionManager*>(ping.get())}) {
        if (!manager) continue;
        for (auto& thread : manager->TakeLingeringThreads()) lingering.push_back(std::move(thread));
    }
    if (lingering.empty()) return false;
    KeepLibraryLoaded();
    const std::shared_ptr<CZovKVTManagerSet> self = shared_from_this();
    for (const auto& thread : lingering) thread->KeepAlive(self);
    return true;
}
