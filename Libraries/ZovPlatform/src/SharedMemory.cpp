#include "Zov/Platform/SharedMemory.h"

#include "Zov/Platform/RobustMutex.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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
    uint32_t attached;  // guarded by lock
    uint32_t unlinked;  // guarded by lock: the name no longer refers to this segment
    uint32_t persistent;  // set by the creator: closes never unlink
    RobustMutex lock;
};
static_assert(sizeof(SegmentHeader) <= kHeaderSize);
static_assert(std::atomic<uint32_t>::is_always_lock_free);

constexpr auto kLockTimeout = std::chrono::seconds(5);

void SetError(std::error_code& error, int e) { error = std::error_code(e, std::generic_category()); }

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

        void* map = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        int mapErrno = errno;
        close(fd);
        if (map == MAP_FAILED) {
            SetError(error, mapErrno);
            if (created) shm_unlink(objectName.c_str());
            return nullptr;
        }
        auto* header = static_cast<SegmentHeader*>(map);
        std::unique_ptr<SharedMemory> shm(new SharedMemory);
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
        if (!gone) ++header->attached;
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

bool SharedMemory::Remove(std::string_view kind, std::string_view name) {
    std::string objectName = IpcObjectName(kind, name);
    return !objectName.empty() && shm_unlink(objectName.c_str()) == 0;
}

SharedMemory::~SharedMemory() {
    if (!mapping_) return;
    auto* header = static_cast<SegmentHeader*>(mapping_);
    if (counted_) {
        // Even when the lock cannot be had, detach: a leaked count only delays the unlink.
        LockResult r = header->lock.Lock(kLockTimeout);
        if (Holds(r)) {
            if (header->attached > 0 && --header->attached == 0 && !header->unlinked && !header->persistent) {
                header->unlinked = 1;
                shm_unlink(objectName_.c_str());
            }
            header->lock.Unlock();
        }
    }
    munmap(mapping_, mappingSize_);
}

}  // namespace Zov::Platform
