#include "Zov/Platform/ProcessExit.h"

#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

// The C++ run time's registration of the handlers that exit() runs (and a library's unload runs
// for its own): each names an owner, and __cxa_finalize(owner) runs and removes that owner's.
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* owner);
extern "C" void __cxa_finalize(void* owner);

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
    bool pinned = false;
    unsigned long long objectsAtArming = 0;  // the loader's count of objects ever added, then
    // The registrations made after loads and after calls, by library, each with an owner of its own
    // (an odd number, no object's address), so that it alone can be let go of.
    struct Arming {
        const void* library;
        void* owner;
        bool afterCall;  // one a library at most: made again after each call
    };
    std::vector<Arming> armings;
    uintptr_t nextArming = 1;
};

// Used by the hooks' handler, which runs while static objects go: it lives as long as the process.
Hooks& TheHooks() {
    static Hooks* hooks = new Hooks;
    return *hooks;
}

// The owner of the registrations made for added hooks: never let go of.
char gHookArmings;

// Set while this thread lets go of a registration: the handler, which that runs, does nothing.
thread_local bool tLettingGo = false;

void RunHooks(void*) {
    if (tLettingGo) return;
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
        // Not under the lock: a hook may have hooks removed meanwhile.
        action();
    }
    gPhase.store(kStaticObjectsGoing);
}

void EndNow(int status, void*) {
    std::fflush(nullptr);
    std::_Exit(status);
}

// Hooks lock held. Registers the handler after everything registered so far, for `owner`. The
// handler stays in this library, which therefore stays loaded.
bool Arm(Hooks& hooks, void* owner) {
    if (!hooks.pinned) {
        Dl_info info{};
        if (dladdr(reinterpret_cast<const void*>(&RunHooks), &info) && info.dli_fname)
            hooks.pinned = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    }
    if (__cxa_atexit(RunHooks, nullptr, owner) != 0) return false;
    hooks.objectsAtArming = LoadedObjectCount();
    return true;
}

// Hooks lock held. Arms for `library` with an owner of its own; null when that failed.
void* ArmFor(Hooks& hooks, const void* library, bool afterCall) {
    void* const owner = reinterpret_cast<void*>(hooks.nextArming);
    hooks.nextArming += 2;
    if (!Arm(hooks, owner)) return nullptr;
    hooks.armings.push_back({library, owner, afterCall});
    return owner;
}

// Lets go of the registrations of these owners (the handler, which that runs, does nothing).
void LetGo(const std::vector<void*>& owners) {
    tLettingGo = true;
    for (void* owner : owners) __cxa_finalize(owner);
    tLettingGo = false;
}

}  // namespace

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

ExitHook::ExitHook(Action action) {
    if (!action) return;
    Hooks& hooks = TheHooks();
    std::lock_guard guard(hooks.lock);
    id_ = hooks.nextId++;
    hooks.entries.push_back(HookEntry{id_, std::move(action)});
    // After everything made so far: the new hook runs before it goes.
    if (gPhase.load() == kRunning) Arm(hooks, &gHookArmings);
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

// A handler registered while exit() runs the handlers is the next to run (after the running one).
void EndProcessAfterTheHooks() {
    if (ProcessExiting()) on_exit(EndNow, nullptr);
}

bool ProcessExiting() { return gPhase.load() != kRunning; }

bool StaticObjectsGoing() { return gPhase.load() == kStaticObjectsGoing; }

void KeepExitHooksFirst(const void* library, unsigned long long countBeforeLoad) {
    if (gPhase.load() != kRunning) return;
    Hooks& hooks = TheHooks();
    std::lock_guard guard(hooks.lock);
    // Armed again unless nothing came in since the last arming nor with this load (a library
    // whose constructors loaded another, which armed then, made more objects after that).
    const unsigned long long count = LoadedObjectCount();
    if (count == hooks.objectsAtArming && count == countBeforeLoad) return;
    ArmFor(hooks, library, false);
}

void KeepExitHooksFirstAfterCall(const void* library) {
    if (gPhase.load() != kRunning) return;
    Hooks& hooks = TheHooks();
    std::lock_guard guard(hooks.lock);
    // The library's registration after an earlier call goes first, so that the new one takes its
    // place when nothing was registered after it (the calls do not pile registrations up). Let go
    // of under the lock: the handler, which that runs on this thread, does nothing.
    std::vector<void*> earlier;
    for (auto it = hooks.armings.begin(); it != hooks.armings.end();) {
        if (it->library == library && it->afterCall) {
            earlier.push_back(it->owner);
            it = hooks.armings.erase(it);
        } else {
            ++it;
        }
    }
    LetGo(earlier);
    ArmFor(hooks, library, true);
}

void LetGoOfExitArming(const void* library) {
    if (gPhase.load() != kRunning) return;
    std::vector<void*> owners;
    {
        Hooks& hooks = TheHooks();
        std::lock_guard guard(hooks.lock);
        for (auto it = hooks.armings.begin(); it != hooks.armings.end();) {
            if (it->library == library) {
                owners.push_back(it->owner);
                it = hooks.armings.erase(it);
            } else {
                ++it;
            }
        }
    }
    LetGo(owners);
}

}  // namespace Zov::Platform
