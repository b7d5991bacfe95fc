#pragma once
// What a maker of a shared-memory object that ended before the object was ready leaves: a file of
// the object's size, zero-filled, never ready. Every process of the system removes such a file at
// its first open's sweep when nobody holds it, so it is put in place whole: made under a name no
// sweep looks at, then linked to its own.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>

namespace Zov::TestSupport {

// The placed file's descriptor, for the caller to close, flock-held (shared) when `held`, so that
// it is in a live maker's hands; -1 when it could not be placed (the name taken, among others).
inline int PlaceHalfMade(const std::filesystem::path& file, size_t bytes, bool held) {
    const std::filesystem::path staging = file.parent_path() / ("staging-" + file.filename().string());
    const int fd = ::open(staging.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // Linked, not renamed: a name already taken stays as it is.
    const bool placed = ::ftruncate(fd, off_t(bytes)) == 0 && (!held || ::flock(fd, LOCK_SH) == 0) &&
                        ::link(staging.c_str(), file.c_str()) == 0;
    ::unlink(staging.c_str());
    if (placed) return fd;
    ::close(fd);
    return -1;
}

// Placed and held by nobody.
inline bool LeaveHalfMade(const std::filesystem::path& file, size_t bytes) {
    const int fd = PlaceHalfMade(file, bytes, false);
    return fd >= 0 && ::close(fd) == 0;
}

}  // namespace Zov::TestSupport
