#include "Zov/Platform/SharedMemory.h"

#include "ShmFolder.h"
#include "Zov/Platform/RobustMutex.h"

#include <algorithm>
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
#include <sys/random.h>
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

// Kinds that are not segments of this file's making under their final names: liveness tokens
// (Liveness.h) and segments being made.
constexpr std::string_view kLivenessKind = "live";
constexpr std::string_view kNewKind = "new";
constexpr std::string_view kLivenessPrefix = "/zov.live.";
constexpr std::string_view kNewPrefix = "/zov.new.";

// A fresh name for a segment being made; "" when no random number can be had.
std::string NewSegmentName() {
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, 0) != ssize_t(sizeof random)) return {};
    char hex[17];
    for (int i = 15; i >= 0; --i, random >>= 4) hex[i] = "0123456789abcdef"[random & 0xF];
    hex[16] = 0;
    return IpcObjectName(kNewKind, hex);
}

// Takes the room of `length` bytes of the file from `offset`: 0, or the error number (ENOSPC when
// the folder is full).
int TakeRoom(int fd, size_t offset, size_t length) {
    if (length == 0) return 0;
    int e;
    do e = posix_fallocate(fd, off_t(offset), off_t(length));
    while (e == EINTR);
    return e;
}

enum class Look {
    Ready,    // a whole segment
    Removed,  // half-made by a maker that has ended: its name went now
    InHand,   // not ready, and some process holds it
};

// What the file found under `objectName`, open as `fd`, holds. Read, not mapped: a mapped read of
// a page of a half-made segment that never had its room taken raises SIGBUS on a full folder. A
// segment that is not ready and that no process holds was left by a maker that ended before it
// was done (an earlier build's, which made segments in place): its name goes.
Look LookAt(const std::string& objectName, int fd, const struct stat& st) {
    uint32_t words[2] = {};
    if (size_t(st.st_size) >= kHeaderSize && pread(fd, words, sizeof words, 0) == ssize_t(sizeof words) &&
        words[0] == kMagic && words[1] == kReady)
        return Look::Ready;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return Look::InHand;
    // Others find it held while this looks: only one removes it, and only while the name is its.
    if (ShmNameRefersTo(objectName, fd)) shm_unlink(objectName.c_str());
    flock(fd, LOCK_UN);
    return Look::Removed;
}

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
                                                 std::chrono::milliseconds timeout, Lifetime lifetime,
                                                 size_t reservedAtCreation) {
    error.clear();
    std::string objectName = IpcObjectName(kind, name);
    if (objectName.empty() || size == 0 || size > (size_t(1) << 40) || kind == kLivenessKind || kind == kNewKind) {
        SetError(error, EINVAL);
        return nullptr;
    }
    // Once per process: segments that processes killed before closing left behind.
    std::call_once(gAbandonedSwept, [] { RemoveAbandoned(kAbandonedIdle); });
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto timedOut = [&] { return std::chrono::steady_clock::now() >= deadline; };

    for (;;) {
        struct stat st {};
        const int fd = OpenOwnShmFile(objectName, O_RDWR, &st);
        if (fd < 0) {
            if (errno != ENOENT || mode == Mode::Open) {
                SetError(error, errno);
                return nullptr;
            }
            auto made = Make(objectName, size, reservedAtCreation, init, lifetime, deadline, error);
            if (made || error != std::errc::file_exists || mode == Mode::Create) return made;
            error.clear();  // another process named one first: attach to it
        } else {
            switch (LookAt(objectName, fd, st)) {
            case Look::Ready: {
                if (mode == Mode::Create) {
                    close(fd);
                    SetError(error, EEXIST);
                    return nullptr;
                }
                bool gone = false;
                auto attached = Attach(objectName, fd, size_t(st.st_size), size, deadline, error, gone);
                if (attached || !gone) return attached;
                break;  // raced with the last close: find or make the next segment
            }
            case Look::Removed:
                close(fd);
                continue;  // made anew at once
            case Look::InHand:
                close(fd);
                // Another opener looking at the same leftover, or an earlier build's maker between
                // its steps: either is done within moments.
                if (!timedOut()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                break;
            }
        }
        if (timedOut()) {
            SetError(error, ETIMEDOUT);
            return nullptr;
        }
    }
}

std::unique_ptr<SharedMemory> SharedMemory::Make(const std::string& objectName, size_t size, size_t reserved,
                                                 const Initialiser& init, Lifetime lifetime,
                                                 std::chrono::steady_clock::time_point deadline,
                                                 std::error_code& error) {
    std::string newName;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        newName = NewSegmentName();
        if (newName.empty()) {
            SetError(error, EIO);
            return nullptr;
        }
        fd = shm_open(newName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            SetError(error, errno);
            return nullptr;
        }
    }
    if (fd < 0) {
        SetError(error, EEXIST);
        return nullptr;
    }
    // Held from here on: a sweep that finds the new name unheld takes it for a dead maker's.
    auto discard = [&](int e, void* map = MAP_FAILED, size_t mapSize = 0) {
        shm_unlink(newName.c_str());
        if (map != MAP_FAILED) munmap(map, mapSize);
        close(fd);
        SetError(error, e);
        return nullptr;
    };
    if (!TakeSharedLock(fd, deadline)) return discard(ETIMEDOUT);
    const size_t total = kHeaderSize + size;
    if (const int e = TakeRoom(fd, 0, kHeaderSize + std::min(reserved, size))) return discard(e);
    if (ftruncate(fd, off_t(total)) != 0) return discard(errno);
    void* map = MapSeparately(fd, total);
    if (map == MAP_FAILED) return discard(errno);

    auto* header = new (map) SegmentHeader;
    header->payloadSize = size;
    header->attached = 1;
    header->unlinked = 0;
    header->persistent = lifetime == Lifetime::Persistent ? 1 : 0;
    header->touchedAt = WallSeconds();
    header->lockedAttached = 1;
    void* payload = static_cast<char*>(map) + kHeaderSize;
    if (!header->lock.Init() || (init && !init(payload, size))) return discard(EIO, map, total);
    header->magic.store(kMagic, std::memory_order_relaxed);
    header->state.store(kReady, std::memory_order_release);

    // Named whole, or not at all: a name another process gave its segment first stays its.
    if (link(ShmPath(newName).c_str(), ShmPath(objectName).c_str()) != 0) return discard(errno, map, total);
    shm_unlink(newName.c_str());

    std::unique_ptr<SharedMemory> shm(new SharedMemory);
    shm->fd_ = fd;
    shm->objectName_ = objectName;
    shm->mapping_ = map;
    shm->mappingSize_ = total;
    shm->payload_ = payload;
    shm->size_ = size;
    shm->created_ = true;
    shm->counted_ = true;
    return shm;
}

std::unique_ptr<SharedMemory> SharedMemory::Attach(const std::string& objectName, int fd, size_t fileSize,
                                                   size_t size, std::chrono::steady_clock::time_point deadline,
                                                   std::error_code& error, bool& gone) {
    gone = false;
    // Attached from here on, for as long as the descriptor stays open.
    if (!TakeSharedLock(fd, deadline)) {
        SetError(error, errno == EWOULDBLOCK || errno == EINTR ? ETIMEDOUT : errno);
        close(fd);
        return nullptr;
    }
    const size_t total = kHeaderSize + size;
    if (fileSize != total) {
        SetError(error, EINVAL);
        close(fd);
        return nullptr;
    }
    void* map = MapSeparately(fd, total);
    if (map == MAP_FAILED) {
        SetError(error, errno);
        close(fd);
        return nullptr;
    }
    std::unique_ptr<SharedMemory> shm(new SharedMemory);
    shm->fd_ = fd;
    shm->objectName_ = objectName;
    shm->mapping_ = map;
    shm->mappingSize_ = total;
    shm->payload_ = static_cast<char*>(map) + kHeaderSize;
    shm->size_ = size;

    auto* header = static_cast<SegmentHeader*>(map);
    if (header->magic.load(std::memory_order_relaxed) != kMagic || header->payloadSize != size) {
        SetError(error, EINVAL);
        return nullptr;
    }
    LockResult r = header->lock.Lock(kLockTimeout);
    if (!Holds(r)) {
        SetError(error, r == LockResult::TimedOut ? ETIMEDOUT : EIO);
        return nullptr;
    }
    gone = header->unlinked != 0;
    if (!gone) {
        ++header->attached;
        ++header->lockedAttached;
        header->touchedAt = WallSeconds();
    }
    header->lock.Unlock();
    if (gone) return nullptr;  // the destructor only unmaps and closes: it was never counted
    shm->counted_ = true;
    return shm;
}

std::error_code SharedMemory::Reserve(size_t offset, size_t length) const {
    if (offset > size_ || length > size_ - offset) return std::make_error_code(std::errc::invalid_argument);
    if (const int e = TakeRoom(fd_, kHeaderSize + offset, length)) return std::error_code(e, std::generic_category());
    return {};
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
                const int probe = OpenOwnShmFile(objectName_, O_RDONLY);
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
// nobody opened or closed it for `idleFor`; also a half-made one whose maker has ended.
bool RemoveIfAbandoned(const std::string& name, std::chrono::seconds idleFor, int64_t now) {
    struct stat st {};
    const int fd = OpenOwnShmFile(name, O_RDWR, &st);
    if (fd < 0) return false;  // gone meanwhile, or not a file of ours
    bool removed = false;
    if (name.starts_with(kNewPrefix)) {
        // Being made: its maker holds it from moments after making it to naming it.
        if (now - int64_t(st.st_ctime) >= kAbandonedIdle.count() && flock(fd, LOCK_EX | LOCK_NB) == 0)
            removed = shm_unlink(name.c_str()) == 0;
        close(fd);
        return removed;
    }
    const Look look = LookAt(name, fd, st);
    if (look != Look::Ready) {
        close(fd);
        return look == Look::Removed;
    }
    void* map = mmap(nullptr, kHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        return false;
    }
    auto* header = static_cast<SegmentHeader*>(map);
    if (Holds(header->lock.Lock(kLockTimeout))) {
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
        // Liveness tokens have sweeps of their own (Liveness.h).
        if (name.starts_with("/zov.") && name.starts_with(objectNamePrefix) && !name.starts_with(kLivenessPrefix))
            names.push_back(std::move(name));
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
