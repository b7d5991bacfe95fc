#include "Zov/Platform/Liveness.h"

#include "ShmFolder.h"
#include "Zov/Platform/SharedMemory.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Zov::Platform {
namespace {

constexpr std::string_view kFilePrefix = "zov.live.";
constexpr size_t kHexDigits = 16;

// A file is marked made (one byte long) once its maker holds its lock: one found unlocked but
// empty is a maker's between its two steps, not an ended process's. Only a maker killed right
// there leaves one, which goes once it is this old.
constexpr time_t kUnmarkedGraceSeconds = 60;

std::string TokenObjectName(uint64_t token) {
    char hex[kHexDigits + 1];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(token));
    return IpcObjectName("live", hex);
}

// The process's own token: plain data, set up before anything runs and never destroyed, so that
// threads may still ask while the process ends and nothing is left when this library is unloaded.
// `lock` also spans fork() (below), so a child never starts with the state half-changed.
struct Own {
    pthread_mutex_t lock;
    uint64_t token;  // kept after the file went at the process's end
    int fd;          // holds the exclusive lock on the token's file while the process lives
    bool ending;     // the process is ending: no token is made any more (its file would stay)
};
Own gOwn = {PTHREAD_MUTEX_INITIALIZER, 0, -1, false};

class OwnGuard {
public:
    OwnGuard() { pthread_mutex_lock(&gOwn.lock); }
    ~OwnGuard() { pthread_mutex_unlock(&gOwn.lock); }
    OwnGuard(const OwnGuard&) = delete;
    OwnGuard& operator=(const OwnGuard&) = delete;
};

// A forked child shares its parent's open file, and so its lock: it closes its copy (the parent
// keeps the lock) and makes a token of its own when it needs one.
void BeforeFork() { pthread_mutex_lock(&gOwn.lock); }
void AfterForkInParent() { pthread_mutex_unlock(&gOwn.lock); }
void AfterForkInChild() {
    if (gOwn.fd >= 0) close(gOwn.fd);
    gOwn.fd = -1;
    gOwn.token = 0;
    gOwn.ending = false;
    pthread_mutex_unlock(&gOwn.lock);
}

// At the process's end by exit() (or when this library is unloaded) the file goes at once.
struct OwnTokenRelease {
    OwnTokenRelease() { pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild); }
    ~OwnTokenRelease() {
        OwnGuard guard;
        gOwn.ending = true;
        if (gOwn.fd < 0) return;
        shm_unlink(TokenObjectName(gOwn.token).c_str());
        close(gOwn.fd);
        gOwn.fd = -1;
    }
} gOwnTokenRelease;

bool TokenFileIsNamed(int fd, const std::string& objectName) { return ShmNameRefersTo(objectName, fd); }

// With gOwn.lock held: whether the token's file is still in the folder. A clean-up of the folder
// while the process runs removes it, and every peer then takes the token for an ended one's.
bool OwnFileStands() {
    struct stat st {};
    return fstat(gOwn.fd, &st) == 0 && st.st_nlink > 0;
}

// With gOwn.lock held: lets go of a token whose file went.
void ForgetOwn() {
    if (gOwn.fd >= 0) close(gOwn.fd);
    gOwn.fd = -1;
    gOwn.token = 0;
}

// With gOwn.lock held.
bool MakeOwn() {
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint64_t token = 0;
        if (getrandom(&token, sizeof token, 0) != ssize_t(sizeof token)) return false;
        if (token == 0) continue;
        const std::string name = TokenObjectName(token);
        const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // Another process looking at the new file this moment holds it: take another name, and
        // leave no unmarked file behind (it would stay until the sweep's grace ends). The name
        // must still be this file's once marked (a maker held up for long may have lost an
        // unmarked file to the sweep).
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 1) != 0 || !TokenFileIsNamed(fd, name)) {
            if (TokenFileIsNamed(fd, name)) shm_unlink(name.c_str());
            close(fd);
            continue;
        }
        gOwn.token = token;
        gOwn.fd = fd;
        return true;
    }
    return false;
}

enum class Look { Lives, Ended, Unmarked };

// What the token file open as `fd` says of its owner.
Look LookAt(int fd, time_t& changedAt) {
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) return Look::Lives;
    struct stat st {};
    if (fstat(fd, &st) != 0) return Look::Lives;
    changedAt = st.st_ctime;
    return st.st_size > 0 ? Look::Ended : Look::Unmarked;
}

}  // namespace

uint64_t OwnLivenessToken() {
    uint64_t token = 0;
    {
        OwnGuard guard;
        if (gOwn.ending || (gOwn.token && OwnFileStands())) return gOwn.token;
        // None yet, or one that peers now read as ended: a new one, under which the process's
        // later entries live (those it took under the old one are the peers' to free).
        ForgetOwn();
        if (!MakeOwn()) return 0;
        token = gOwn.token;
    }
    RemoveEndedLivenessTokens();
    return token;
}

bool LivenessTokenEnded(uint64_t token) {
    if (token == 0) return false;
    const std::string name = TokenObjectName(token);
    const int fd = OpenOwnShmFile(name, O_RDONLY);
    if (fd < 0) return errno == ENOENT;  // went with its process, or with a look before
    time_t changedAt = 0;
    const bool ended = LookAt(fd, changedAt) == Look::Ended;
    if (ended) shm_unlink(name.c_str());
    close(fd);
    return ended;
}

size_t RemoveEndedLivenessTokens() {
    DIR* folder = opendir(kShmFolder);
    if (!folder) return 0;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name.size() == kFilePrefix.size() + kHexDigits && name.starts_with(kFilePrefix))
            names.push_back("/" + std::string(name));
    }
    closedir(folder);

    size_t removed = 0;
    const time_t now = std::time(nullptr);
    for (const std::string& name : names) {
        const int fd = OpenOwnShmFile(name, O_RDONLY);
        if (fd < 0) continue;  // gone meanwhile, or not a file of ours
        time_t changedAt = now;
        const Look look = LookAt(fd, changedAt);
        if ((look == Look::Ended || (look == Look::Unmarked && now - changedAt >= kUnmarkedGraceSeconds)) &&
            shm_unlink(name.c_str()) == 0)
            ++removed;
        close(fd);
    }
    return removed;
}

}  // namespace Zov::Platform
