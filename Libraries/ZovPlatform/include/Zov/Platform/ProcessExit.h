#pragma once
// What the libraries do when the process ends by exit() while their threads still run (a client
// that calls exit() with the in-process runtime serving it, a Java VM that ends).
//
// exit() destroys the process's static objects newest first, and the threads still running go on
// meanwhile, into objects already gone. A library that loads later (by name) brings newer static
// objects than the library that loaded it, so it loses its objects first, while the older one's
// destructor may still call it. Two rules keep this sound:
//
// - Exit hooks (ExitHook) run before the static objects of every library loaded through
//   SharedLibrary until then, and of every object made before the hook was added: their handler is
//   registered again whenever a hook is added and after every load that brought a library in
//   (that registration goes again when the library is unloaded), and after a call into another
//   maker's library that may have made objects of its own (SharedLibrary::KeepExitHooksFirst). A
//   host ends there what runs on its threads (the in-process runtime). An object that a hook's
//   work, or a thread it ends, uses and that is first made only later (on first use) goes before
//   the hooks: such an object is made when its library loads, or lives until the process is gone.
// - Once the hooks have run, the static objects go (StaticObjectsGoing). A library's process-wide
//   object that threads may still use is then left as it is (ProcessObject), and no library is
//   unloaded any more (SharedLibrary::Unload keeps it loaded): the process ends with them. An
//   object made on first use in a library that is never unloaded may simply never be destroyed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace Zov::Platform {

// A hook that runs once when the process begins to exit, on the thread that called exit(); newest
// first. Registered for the object's life: a static object is made empty (its end then goes after
// the hooks) and given its action later, as the end of one made with its action would remove it
// before the hooks run.
class ExitHook {
public:
    using Action = std::function<void()>;

    ExitHook() = default;
    explicit ExitHook(Action action);
    ~ExitHook();
    ExitHook(ExitHook&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    ExitHook& operator=(ExitHook&& other) noexcept;
    ExitHook(const ExitHook&) = delete;
    ExitHook& operator=(const ExitHook&) = delete;

    explicit operator bool() const { return id_ != 0; }

private:
    uint64_t id_ = 0;
};

// For a hook that cannot end in time what it must end: once the hooks have run, the process ends
// at once with the status given to exit() (standard output flushed first); no static object goes.
void EndProcessAfterTheHooks();

// True from the moment exit() runs the hooks on: nothing new is to be started then.
bool ProcessExiting();
// True once the hooks have run and the process's static objects are being destroyed.
bool StaticObjectsGoing();

// For SharedLibrary: the loader's count of the objects it has brought in, taken before a load.
// After `library` (a loader handle) was loaded, KeepExitHooksFirst puts the hooks' handler after
// the static objects made so far, when the load brought a library in (also when that library's
// own constructors loaded another, which armed the hooks before the rest of its objects were
// made); once the library has gone from the process, LetGoOfExitArming removes that registration
// again (so that the run time can reuse its place).
unsigned long long LoadedObjectCount();
void KeepExitHooksFirst(const void* library, unsigned long long countBeforeLoad);
// For SharedLibrary: after a call into `library` that may have made objects of the library's own,
// puts the hooks' handler after them too; the library's registration after an earlier call goes.
void KeepExitHooksFirstAfterCall(const void* library);
void LetGoOfExitArming(const void* library);

// A library's object for the whole process, made on its first use. A namespace-scope object of
// this class registers its end when the library loads, so the exit hooks run before it (whenever
// the object itself is made): it is destroyed when the library is unloaded, but left as it is
// once the process's static objects go, as threads may still be inside it then.
template <class T>
class ProcessObject {
public:
    constexpr ProcessObject() = default;
    ~ProcessObject() {
        if (!StaticObjectsGoing()) delete object_.load();
    }
    ProcessObject(const ProcessObject&) = delete;
    ProcessObject& operator=(const ProcessObject&) = delete;

    T& operator*() { return Get(); }
    T* operator->() { return &Get(); }

private:
    T& Get() {
        if (T* made = object_.load(std::memory_order_acquire)) return *made;
        std::call_once(made_, [this] { object_.store(new T, std::memory_order_release); });
        return *object_.load(std::memory_order_acquire);
    }

    std::once_flag made_;
    std::atomic<T*> object_{nullptr};
};

}  // namespace Zov::Platform
