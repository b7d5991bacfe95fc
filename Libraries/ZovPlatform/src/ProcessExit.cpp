#include "Zov/Platform/ProcessExit.h"

#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

namespace Zov::Platform {
namespace {

enum Phase : int { kRunning, kHooksRunning, kStaticObjectsGoing };
std::atomic<int> gPhase{kRunning};

struct HookEntry {
    uint64_t id;
    ExitHook::Action action;
    bool ran = false;
};

// Taken after SharedLibrary's link-map lock (KeepExitHooksFirst runs under it), never before.
struct Hooks {
    std::mutex lock;
    std::vector<HookEntry> entries;
    uint64_t nextId = 1;
    bool armed = false;
    unsigned long long objectsAtArming = 0;  // the loader's count of objects ever added, then
};

// Used by the hooks' handler, which runs while static objects go: it lives as long as the process.
Hooks& TheHooks() {
    static Hooks* hooks = new Hooks;
    return *hooks;
}

// How many objects the dynamic loader has brought in since the process started (it only grows).
unsigned long long LoadedObjectCount() {
    unsigned long long adds = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t size, void* data) {
            if (size >= offsetof(dl_phdr_info, dlpi_adds) + sizeof info->dlpi_adds)
                *static_cast<unsigned long long*>(data) = info->dlpi_adds;
            return 1;
        },
        &adds);
    return adds;
}

void RunHooks(int status, void*) {
    int expected = kRunning;
    // Each registration of the handler comes here; the newest runs the hooks, the rest find them run.
    if (!gPhase.compare_exchange_strong(expected, kHooksRunning)) return;
    Hooks& hooks = TheHooks();
    for (;;) {
        ExitHook::Action action;
        {
            std::lock_guard guard(hooks.lock);
            auto next = std::find_if(hooks.entries.rbegin(), hooks.entries.rend(),
                                     [](const HookEntry& e) { return !e.ran; });
            if (next == hooks.entries.rend()) break;
            next->ran = true;
            action = next->action;
        }
        // Not under the lock: a hook may end the process, or have hooks removed meanwhile.
        action(status);
    }
    gPhase.store(kStaticObjectsGoing);
}

// Hooks lock held. The handler stays in this library, which therefore stays loaded.
void Arm(Hooks& hooks, unsigned long long objects) {
    if (!hooks.armed) {
        Dl_info info{};
        if (dladdr(reinterpret_cast<const void*>(&RunHooks), &info) && info.dli_fname)
            (void)dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    if (on_exit(RunHooks, nullptr) != 0) return;
    hooks.armed = true;
    hooks.objectsAtArming = objects;
}

}  // namespace

ExitHook::ExitHook(Action action) {
    if (!action) return;
    Hooks& hooks = TheHooks();
    std::lock_guard guard(hooks.lock);
    id_ = hooks.nextId++;
    hooks.entries.push_back(HookEntry{id_, std::move(action)});
    // After everything made so far: the new hook runs before it goes.
    if (gPhase.load() == kRunning) Arm(hooks, LoadedObjectCount());
}

ExitHook::~ExitHook() {
    if (id_ == 0) return;
    Hooks& hooks = TheHooks();
    std::lock_guard guard(hooks.lock);
    std::erase_if(hooks.entries, [this](const HookEntry& e) { return e.id == id_; });
}

ExitHook& ExitHook::operator=(ExitHook&& other) noexcept {
    if (this != &other) {
        ExitHook gone(std::move(*this));
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

bool ProcessExiting() { return gPhase.load() != kRunning; }

bool StaticObjectsGoing() { return gPhase.load() == kStaticObjectsGoing; }

void KeepExitHooksFirst() {
    if (gPhase.load() != kRunning) return;
    Hooks& hooks = TheHooks();
    std::lock_guard guard(hooks.lock);
    const unsigned long long objects = LoadedObjectCount();
    if (hooks.armed && objects == hooks.objectsAtArming) return;
    Arm(hooks, objects);
}

}  // namespace Zov::Platform
