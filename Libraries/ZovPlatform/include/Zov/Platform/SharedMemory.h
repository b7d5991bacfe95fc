#pragma once
// Named shared memory between processes (POSIX shm_open + mmap), the stand-in for named file
// mappings. Also the base of the named mutexes and events (NamedSync.h).
//
// Names: every object lives under one prefix, "/zov.<kind>.<name>" (kind "shm", "mtx", "evt", "can"),
// so the system's objects never meet other programs' ones. A name's '/' and '\' become '_'
// (names of the original platform carry "Global\" and the like); an empty name, a name with
// control characters or one longer than 200 bytes is refused.
//
// Made whole, then named: the first process to open a name makes the segment under a name of its
// own ("/zov.new.<random>"), takes its room (every byte of it, or the part the caller names: see
// Reserve), runs the initialiser on the zero-filled payload, marks it ready and only then gives it
// its name, which fails when another process named one first (the maker then attaches to that).
// So a name never refers to a half-made segment of a live maker; one that does (left by a maker
// of an earlier build that ended between its steps) and that no process holds is removed by the
// next opener, which makes it anew. Nothing is written where no room was taken: with the folder
// full, the open fails with ENOSPC instead of a write through the mapping raising SIGBUS.
//
// Only a regular file of this user is opened under a name (ShmFolder.h): a FIFO, link, device or
// another user's file that took one of our names makes its open fail (EACCES) and is passed over
// by the sweeps.
//
// Unlink rules: a segment lasts while a live process has it attached. Every `SharedMemory`
// object holds a shared lock (flock) on the segment's file, which the system drops when the
// process ends, however it ends. The last object to close, finding no other holder, unlinks the
// name, so the next opener creates a fresh segment, as with the original platform's named
// objects that vanish with their last handle. A process killed without closing therefore never
// keeps a segment alive: the last live participant still removes it, and one that nobody opens
// again is removed by `RemoveAbandoned`, which every process runs once at its first open. An
// opener that races with the last close notices the segment is being unlinked and creates a new
// one instead. Made segments whose maker ended before naming them go with the same sweep.
// `Remove` unlinks a name at once; processes attached keep their mapping.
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
    static constexpr size_t kWholePayload = ~size_t(0);

    // Opens the segment `name` of `kind` with a payload of `size` bytes. An existing segment of
    // another size is refused (EINVAL). Null on failure with the reason in `error` (ENOSPC: no
    // room left in the shared-memory folder). A segment made here has the room of its header and
    // of the first `reservedAtCreation` payload bytes taken; the rest is taken with Reserve
    // before it is written.
    static std::unique_ptr<SharedMemory> Open(std::string_view kind, std::string_view name, size_t size, Mode mode,
                                              const Initialiser& init, std::error_code& error,
                                              std::chrono::milliseconds timeout = std::chrono::seconds(5),
                                              Lifetime lifetime = Lifetime::UntilLastClose,
                                              size_t reservedAtCreation = kWholePayload);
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

    // Takes the room of `length` payload bytes from `offset` (those already taken stay), so that
    // writing them cannot fail; ENOSPC when the folder has no room left, EINVAL outside the payload.
    std::error_code Reserve(size_t offset, size_t length) const;

    void* Data() const { return payload_; }
    size_t Size() const { return size_; }
    bool Created() const { return created_; }  // this object created (and initialised) it
    const std::string& ObjectName() const { return objectName_; }

private:
    SharedMemory() = default;
    // The two ways of Open: making a new segment under `objectName` (EEXIST when another
    // process named one first), and attaching to the ready one open as `fd` (`gone` when it was
    // unlinked meanwhile: the opener looks again).
    static std::unique_ptr<SharedMemory> Make(const std::string& objectName, size_t size, size_t reserved,
                                              const Initialiser& init, Lifetime lifetime,
                                              std::chrono::steady_clock::time_point deadline, std::error_code& error);
    static std::unique_ptr<SharedMemory> Attach(const std::string& objectName, int fd, size_t fileSize, size_t size,
                                                std::chrono::steady_clock::time_point deadline, std::error_code& error,
                                                bool& gone);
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
