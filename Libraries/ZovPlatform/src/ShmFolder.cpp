#include "ShmFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Zov::Platform {

std::string ShmPath(const std::string& objectName) { return kShmFolder + objectName; }

namespace {
bool OwnRegularFile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == geteuid(); }
}  // namespace

int OpenOwnShmFile(const std::string& objectName, int access, struct stat* status) {
    const std::string path = ShmPath(objectName);
    // Looked at before the open: a FIFO or device is never opened at all.
    struct stat byName {};
    if (lstat(path.c_str(), &byName) != 0) return -1;
    if (!OwnRegularFile(byName)) {
        errno = EACCES;
        return -1;
    }
    const int fd = open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // The name may have been given to another file between the look and the open.
    struct stat byFd {};
    if (fstat(fd, &byFd) != 0 || !OwnRegularFile(byFd) || byFd.st_dev != byName.st_dev ||
        byFd.st_ino != byName.st_ino) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    if (status) *status = byFd;
    return fd;
}

bool ShmNameRefersTo(const std::string& objectName, int fd) {
    struct stat byName {}, byFd {};
    return lstat(ShmPath(objectName).c_str(), &byName) == 0 && fstat(fd, &byFd) == 0 &&
           byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
}

}  // namespace Zov::Platform
