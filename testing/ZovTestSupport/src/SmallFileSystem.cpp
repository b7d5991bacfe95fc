/*
 * Mounts a tmpfs of a given size on a fresh folder, so that a test can meet a full disk without
 * filling a real one. The constructor does not throw when it cannot mount; it leaves a reason, and
 * m_mounted stays false. Fill and Free work through one filler file, which takes up the room and
 * gives it back. The destructor undoes the mount first and the folder after it.
 */
#include "Zov/TestSupport/SmallFileSystem.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace Zov::TestSupport {
namespace fs = std::filesystem;

namespace {

constexpr const char* kFiller = ".filler";

}  // namespace

SmallFileSystem::SmallFileSystem(size_t bytes) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "zov-small-fs").string() + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        m_reason = "no folder to mount on: " + std::generic_category().message(errno);
        return;
    }
    // Kept before the mount is tried, so that the destructor removes the folder also when mounting
    // fails.
    m_path = pattern;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        m_reason = "cannot mount a small file system (" + std::generic_category().message(errno) +
                   "): the test needs the right to mount";
        return;
    }
    m_mounted = true;
}

SmallFileSystem::~SmallFileSystem() {
    // Detached, so that a descriptor a failed test left open does not keep the mount.
    if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
    std::error_code ec;
    if (!m_path.empty()) fs::remove_all(m_path, ec);
}

bool FillFolder(const fs::path& folder, size_t leaveFree) {
    const fs::path filler = folder / kFiller;
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::vector<char> block(4096, 'f');
    bool full = false;
    for (;;) {
        const ssize_t n = ::write(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Only a full disk counts as success; another write error makes the call return false.
            full = n == 0 || errno == ENOSPC;
            break;
        }
    }
    if (full && leaveFree > 0) {
        struct stat st {};
        // Cuts leaveFree bytes off the filler's end: a filler of 32768 bytes with leaveFree 8192
        // shrinks to 24576. A filler smaller than leaveFree fails.
        full = ::fstat(fd, &st) == 0 && size_t(st.st_size) >= leaveFree &&
               ::ftruncate(fd, off_t(size_t(st.st_size) - leaveFree)) == 0;
    }
    ::close(fd);
    return full;
}

void FreeFolder(const fs::path& folder) {
    std::error_code ec;
    fs::remove(folder / kFiller, ec);
}

bool SmallFileSystem::Fill() { return m_mounted && FillFolder(m_path); }

void SmallFileSystem::Free() { FreeFolder(m_path); }

}  // namespace Zov::TestSupport
