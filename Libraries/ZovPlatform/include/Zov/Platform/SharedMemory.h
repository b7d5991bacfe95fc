#pragma once
// Named shared memory between processes (POSIX shm_open + mmap), the stand-in for named file
// mappings. Also the base of the named mutexes and events (NamedSync.h).
//
// Names: every object lives under one prefix, "/zov.<kind>.<name>" (kind "shm", "mtx", "evt"),
// so the system's objects never meet other programs' ones. A name's '/' and '\' become '_'
// (names of the original platform carry "Global\" and the like); an empty name, a name with
// control characters or one longer than 200 bytes is refused.
//
// Creator initialises, others attach: the first process to open a name creates the segment,
// sizes it, runs the initialiser on the zero-filled payload and only then marks it ready;
// processes that open it meanwhile wait (up to their time-out) until it is ready, so nobody
// sees a half-initialised segment.
//
// Unlink rules: a segment lasts while a live process has it attached. Every `SharedMemory`
// object holds a shared lock (flock) on the segment's file, which the system drops when the
// process ends, however it ends. The last object to close, finding no other holder, unlinks the
// name, so the next opener creates a fresh segment, as with the original platform's named
// objects that vanish with their last handle. A process killed without closing therefore never
// keeps a segment alive: the last live participant still removes it, and one that nobody opens
// again is removed by `RemoveAbandoned`, which every process runs once at its first open. An
// opener that races with the last close notices the segment is being unlinked and creates a new
// one instead. `Remove` unlinks a name at once; processes attached keep their mapping.
// A segment created as Persistent is never unlinked by a close or as abandoned: it lasts until
// `Remove` or a reboot, like state that a device driver keeps for the machine.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace Zov::Platform {

// "/zov.<kind>.<name>", or "" when the name is refused.
std::string IpcObjectName(std::string_view kind, std::string_view name);

class SharedMemory {
public:
    enum class Mode {
        Create,        // fails (EEXIST) when it exists already
        Open,          // fails (ENOENT) when it does not exist
        OpenOrCreate,
    };
    using Initialiser = std::function<bool(void* payload, size_t size)>;  // false: creation fails
    enum class Lifetime { UntilLastClose, Persistent };  // decided by the creator

    // Opens the segment `name` of `kind` with a payload of `size` bytes. An existing segment of
    // another size is refused (EINVAL). Null on failure with the reason in `error`.
    static std::unique_ptr<SharedMemory> Open(std::string_view kind, std::string_view name, size_t size, Mode mode,
                                              const Initialiser& init, std::error_code& error,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(5),
                                              Lifetime lifetime = Lifetime::UntilLastClose);
    static std::unique_ptr<SharedMemory> Open(std::string_view name, size_t size, Mode mode, const Initialiser& init,
                                              std::error_code& error) {
        return Open("shm", name, size, mode, init, error);
    }
    // Keeps `segment` attached until the process ends (or this library is unloaded), as a driver
    // keeps what it made for its process: the segment lasts while this process or any other
    // holds it, and goes by the unlink rules above once none does.
    static void KeepUntilProcessEnds(std::unique_ptr<SharedMemory> segment);
    // Unlinks the name now (see the unlink rules above).
    static bool Remove(std::string_view kind, std::string_view name);
    static bool Remove(std::string_view name) { return Remove("shm", name); }
    // Unlinks every segment of the system that no live process has attached, that is not
    // persistent and that nobody opened or closed for `idleFor` (a grace for a process that
    // reopens what its predecessor left). Only objects whose name (IpcObjectName) starts with
    // `objectNamePrefix` are looked at. Answers how many were removed.
    static size_t RemoveAbandoned(std::chrono::seconds idleFor, std::string_view objectNamePrefix = "/zov.");
    // Unlinks the name now unless a live process has it attached or it is persistent: what a
    // process that ended left (its attachment ended with it). True when it went.
    static bool RemoveUnheld(std::string_view kind, std::string_view name);

    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    void* Data() const { return payload_; }
    size_t Size() const { return size_; }
    bool Created() const { return created_; }  // this object created (and initialised) it
    const std::string& ObjectName() const { return objectName_; }

private:
    SharedMemory() = default;
    std::string objectName_;
    void* mapping_ = nullptr;
    size_t mappingSize_ = 0;
    void* payload_ = nullptr;
    size_t size_ = 0;
    bool created_ = false;
    int fd_ = -1;           // holds this object's shared lock on the segment's file
    bool counted_ = false;  // attached: counts for the segment's lifetime
};

}  // namespace Zov::Platform
