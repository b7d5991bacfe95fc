#include <Zov/KVTDataCollection/Runtime/ZovKVTManagerSet.h>

#include <Zov/KVTDataCollection/Runtime/ZovKVTChannelThreadState.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTControlConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTDataConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTErrorConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTPingConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTStatusConnectionManager.h>
#include <Zov/KVTDataCollection/Runtime/ZovKVTTraceConnectionManager.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// A host may unload the library once the runtime has stopped; a thread still running here must
// not lose its code. The library is kept loaded for the rest of the process.
void KeepLibraryLoaded() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&KeepLibraryLoaded), &info) || !info.dli_fname) return;
    (void)dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Channel threads that outlasted a stop and have not let go of their managers yet.
std::atomic<int> g_threadsAfterStop{0};

// A host that ends its process while such a thread still runs a service (the launcher after its
// stop, a client of the in-process runtime, the Java VM) would have the process's clean-up free
// what the thread uses: the static objects of the bus stack's libraries, which it is inside. The
// process ends at once instead, with the status the host gave, after what was printed; the error
// log and the bus trace are written straight to their files. Registered when the first thread
// outlasts a stop, so it runs before the clean-up of every library loaded until then.
void EndAtOnceWhileServicesRun(int status, void*) {
    if (g_threadsAfterStop.load() == 0) return;
    std::fflush(nullptr);
    std::_Exit(status);
}

// What a thread that outlasted the stop keeps until it has ended: the managers, and its place in
// the count above, which it gives up only once the managers are let go (and freed, by the last).
class KeptAfterStop {
public:
    explicit KeptAfterStop(std::shared_ptr<CZovKVTManagerSet> managers) : m_managers(std::move(managers)) {
        ++g_threadsAfterStop;
    }
    ~KeptAfterStop() {
        m_managers.reset();
        --g_threadsAfterStop;
    }
    KeptAfterStop(const KeptAfterStop&) = delete;
    KeptAfterStop& operator=(const KeptAfterStop&) = delete;

private:
    std::shared_ptr<CZovKVTManagerSet> m_managers;
};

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
    static std::once_flag exitGuard;
    std::call_once(exitGuard, [] { on_exit(EndAtOnceWhileServicesRun, nullptr); });
    const std::shared_ptr<CZovKVTManagerSet> self = shared_from_this();
    for (const auto& thread : lingering) thread->KeepAlive(std::make_shared<KeptAfterStop>(self));
    return true;
}
