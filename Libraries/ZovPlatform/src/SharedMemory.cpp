#include "Zov/Platform/SharedMemory.h"

#include "Zov/Platform/RobustMutex.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Zov::Platform {
namespace {

constexpr uint32_t kMagic = 0x5A4F5653;  // "ZOVS"
constexpr uint32_t kReady = 1;
constexpr size_t kHeaderSize = 128;

// Bookkeeping at the start of every segment; the payload follows at kHeaderSize.
struct SegmentHeader {
    std::atomic<uint32_t> magic;
    std::atomic<uint32_t> state;  // kReady once the creator has initialised the payload
    uint64_t payloadSize;
    uint32_t attached;  // guarded by lock: objects attached, of any process and build
    uint32_t unlinked;  // guarded by lock: the name no longer refers to this segment
    uint32_t persistent;  // set by the creator: closes never unlink
    RobustMutex lock;
    // Fields added later (zero in segments that earlier builds made), guarded by lock:
    int64_t touchedAt;        // wall-clock seconds of the last open or close
    uint32_t lockedAttached;  // those of `attached` that hold a file lock on the segment
};
static_assert(sizeof(SegmentHeader) <= kHeaderSize);
static_assert(std::atomic<uint32_t>::is_always_lock_free);

constexpr auto kLockTimeout = std::chrono::seconds(5);

void SetError(std::error_code& error, int e) { error = std::error_code(e, std::generic_category()); }

int64_t WallSeconds() { return int64_t(std::time(nullptr)); }

// The shared lock every attached object holds on the segment's file. Exclusive holders (a
// closer or the abandoned sweep looking for other holders) keep theirs only for a moment.
bool TakeSharedLock(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (flock(fd, LOCK_SH | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// True when no object of any live process holds the segment open by `fd` (the caller holds
// none on it itself). Nobody can take a shared lock meanwhile: an opener waits and then finds
// the segment unlinked. Header lock held: attachments of earlier builds hold no file lock and
// are only counted, so while one is counted the segment is not free either.
bool NoOtherHolder(const SegmentHeader& header, int fd) {
    return header.attached <= header.lockedAttached && flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// Maps the file open as `fd` through a description of its own: a mapping keeps the description
// it was made from alive, and with it any file lock on that description, so the lock of `fd`
// must not be the one mapped.
void* MapSeparately(int fd, size_t size) {
    const int mapFd = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDWR | O_CLOEXEC);
    if (mapFd < 0) return MAP_FAILED;
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, mapFd, 0);
    const int mapErrno = errno;
    close(mapFd);
    errno = mapErrno;
    return map;
}

bool SameFile(int a, int b) {
    struct stat sa {}, sb {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Where shm_open keeps its objects.
constexpr const char* kShmFolder = "/dev/shm";

std::once_flag gAbandonedSwept;
constexpr auto kAbandonedIdle = std::chrono::seconds(60);

}  // namespace

std::string IpcObjectName(std::string_view kind, std::string_view name) {
    if (name.empty() || name.size() > 200) return {};
    std::string out = "/zov.";
    out.append(kind).append(".");
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return {};
        out.push_back(c == '/' || c == '\\' ? '_' : c);
    }
    return out;
}

std::unique_ptr<SharedMemory> SharedMemory::Open(std::string_view kind, std::string_view name, size_t size, Mode mode,
                                                 const Initialiser& init, std::error_code& error,
                                                 std::chrono::milliseconds timeout, Lifetime lifetime) {
    error.clear();
    std::string objectName = IpcObjectName(kind, name);
    if (objectName.empty() || size == 0 || size > (size_t(1) << 40)) {
        SetError(error, EINVAL);
        return nullptr;
    }
    // Once per process: segments that processes killed before closing left behind.
    std::call_once(gAbandonedSwept, [] { RemoveAbandoned(kAbandonedIdle); });
    const size_t total = kHeaderSize + size;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto timedOut = [&] { return std::chrono::steady_clock::now() >= deadline; };

    for (;;) {
        bool created = false;
        int fd = -1;
        if (mode != Mode::Open) {
            fd = shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                created = true;
            } else if (errno != EEXIST || mode == Mode::Create) {
                SetError(error, errno);
                return nullptr;
            }
        }
        if (fd < 0) {
            fd = shm_open(objectName.c_str(), O_RDWR | O_CLOEXEC, 0);
            if (fd < 0) {
                if (errno == ENOENT && mode == Mode::OpenOrCreate && !timedOut()) continue;  // unlinked meanwhile
                SetError(error, errno);
                return nullptr;
            }
        }

        // Attached from here on, for as long as the descriptor stays open.
        if (!TakeSharedLock(fd, deadline)) {
            SetError(error, errno == EWOULDBLOCK || errno == EINTR ? ETIMEDOUT : errno);
            close(fd);
            if (created) shm_unlink(objectName.c_str());
            return nullptr;
        }

        if (created) {
            if (ftruncate(fd, off_t(total)) != 0) {
                SetError(error, errno);
                close(fd);
                shm_unlink(objectName.c_str());
                return nullptr;
            }
        } else {
            // The creator may not have sized it yet.
            struct stat st {};
            while (fstat(fd, &st) == 0 && size_t(st.st_size) < kHeaderSize && !timedOut())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (size_t(st.st_size) != total) {
                SetError(error, size_t(st.st_size) < kHeaderSize ? ETIMEDOUT : EINVAL);
                close(fd);
                return nullptr;
            }
        }

        void* map = MapSeparately(fd, total);
        int mapErrno = errno;
        if (map == MAP_FAILED) {
            close(fd);
            SetError(error, mapErrno);
            if (created) shm_unlink(objectName.c_str());
            return nullptr;
        }
        auto* header = static_cast<SegmentHeader*>(map);
        std::unique_ptr<SharedMemory> shm(new SharedMemory);
        shm->fd_ = fd;
        shm->objectName_ = objectName;
        shm->mapping_ = map;
        shm->mappingSize_ = total;
        shm->payload_ = static_cast<char*>(map) + kHeaderSize;
        shm->size_ = size;

        if (created) {
            new (header) SegmentHeader;
            header->payloadSize = size;
            header->attached = 1;
            header->unlinked = 0;
            header->persistent = lifetime == Lifetime::Persistent ? 1 : 0;
            header->touchedAt = WallSeconds();
            header->lockedAttached = 1;
            if (!header->lock.Init() || (init && !init(shm->payload_, size))) {
                header->unlinked = 1;
                shm_unlink(objectName.c_str());
                SetError(error, EIO);
                return nullptr;  // the destructor only unmaps: attached opener sees no kReady
            }
            header->magic.store(kMagic, std::memory_order_relaxed);
            header->state.store(kReady, std::memory_order_release);
            shm->created_ = true;
            shm->counted_ = true;
            return shm;
        }

        // Attach: wait for the creator to finish, then count ourselves in.
        while (header->state.load(std::memory_order_acquire) != kReady && !timedOut())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (header->state.load(std::memory_order_acquire) != kReady) {
            SetError(error, ETIMEDOUT);
            return nullptr;
        }
        if (header->magic.load(std::memory_order_relaxed) != kMagic || header->payloadSize != size) {
            SetError(error, EINVAL);
            return nullptr;
        }
        LockResult r = header->lock.Lock(kLockTimeout);
        if (!Holds(r)) {
            SetError(error, r == LockResult::TimedOut ? ETIMEDOUT : EIO);
            return nullptr;
        }
        bool gone = header->unlinked != 0;
        if (!gone) {
            ++header->attached;
            ++header->lockedAttached;
            header->touchedAt = WallSeconds();
        }
        header->lock.Unlock();
        shm->counted_ = !gone;
        if (gone) {
            shm.reset();  // raced with the last close: make or find the next segment
            if (timedOut()) {
                SetError(error, ETIMEDOUT);
                return nullptr;
            }
            continue;
        }
        return shm;
    }
}

namespace {
struct KeptSegments {
    std::mutex lock;
    std::vector<std::unique_ptr<SharedMemory>> segments;
};
// Made when the library loads, so the process's exit hooks, which end the threads that keep
// segments, run before these close (ProcessExit.h); closed with the process's static objects.
KeptSegments gKeptSegments;
}  // namespace

void SharedMemory::KeepUntilProcessEnds(std::unique_ptr<SharedMemory> segment) {
    std::lock_guard guard(gKeptSegments.lock);
    gKeptSegments.segments.push_back(std::move(segment));
}

bool SharedMemory::Remove(std::string_view kind, std::string_view name) {
    std::string objectName = IpcObjectName(kind, name);
    return !objectName.empty() && shm_unlink(objectName.c_str()) == 0;
}

SharedMemory::~SharedMemory() {
    if (!mapping_) {
        if (fd_ >= 0) close(fd_);
        return;
    }
    auto* header = static_cast<SegmentHeader*>(mapping_);
    if (counted_) {
        // Even when the lock cannot be had, detach: the file lock goes with the descriptor, and
        // a later close or the abandoned sweep removes the segment.
        LockResult r = header->lock.Lock(kLockTimeout);
        if (Holds(r)) {
            if (header->attached > 0) --header->attached;
            if (header->lockedAttached > 0) --header->lockedAttached;
            header->touchedAt = WallSeconds();
            if (!header->unlinked && !header->persistent) {
                // The name still refers to this segment (every unlink by a close or the sweep
                // marks it under this lock); look whether any other object holds it.
                const int probe = shm_open(objectName_.c_str(), O_RDWR | O_CLOEXEC, 0);
                const bool same = probe >= 0 && SameFile(probe, fd_);
                close(fd_);
                fd_ = -1;
                if (same && NoOtherHolder(*header, probe)) {
                    header->unlinked = 1;
                    shm_unlink(objectName_.c_str());
                }
                if (probe >= 0) close(probe);
            }
            header->lock.Unlock();
        }
    }
    if (fd_ >= 0) close(fd_);
    munmap(mapping_, mappingSize_);
}

namespace {

// Unlinks the object `name` when no live process has it attached, it is not persistent and
// nobody opened or closed it for `idleFor`.
bool RemoveIfAbandoned(const std::string& name, std::chrono::seconds idleFor, int64_t now) {
    const int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return false;  // gone meanwhile, or another user's
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) < kHeaderSize) {
        close(fd);
        return false;
    }
    void* map = mmap(nullptr, kHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        return false;
    }
    auto* header = static_cast<SegmentHeader*>(map);
    bool removed = false;
    // A segment that never became ready may still be in its creator's hands.
    if (header->magic.load(std::memory_order_relaxed) == kMagic &&
        header->state.load(std::memory_order_acquire) == kReady && Holds(header->lock.Lock(kLockTimeout))) {
        if (!header->unlinked && !header->persistent && now - header->touchedAt >= idleFor.count() &&
            NoOtherHolder(*header, fd)) {
            header->unlinked = 1;
            removed = shm_unlink(name.c_str()) == 0;
        }
        header->lock.Unlock();
    }
    munmap(map, kHeaderSize);
    close(fd);
    return removed;
}

}  // namespace

size_t SharedMemory::RemoveAbandoned(std::chrono::seconds idleFor, std::string_view objectNamePrefix) {
    DIR* folder = opendir(kShmFolder);
    if (!folder) return 0;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder)) {
        std::string name = std::string("/") + entry->d_name;
        if (name.starts_with("/zov.") && name.starts_with(objectNamePrefix)) names.push_back(std::move(name));
    }
    closedir(folder);

    size_t removed = 0;
    const int64_t now = WallSeconds();
    for (const std::string& name : names)
        if (RemoveIfAbandoned(name, idleFor, now)) ++removed;
    return removed;
}

bool SharedMemory::RemoveUnheld(std::string_view kind, std::string_view name) {
    const std::string objectName = IpcObjectName(kind, name);
    return !objectName.empty() && RemoveIfAbandoned(objectName, std::chrono::seconds(0), WallSeconds());
}

}  // namespace Zov::Platform
