/*
 * Implements the file interface on a POSIX descriptor. The transfer loops repeat the system call
 * until the full count is moved, so a short count means an error, a full device or the end of the
 * file. Opening and closing return 0 or an errno value. A closed object holds INVALID_HANDLE,
 * which the transfers check first.
 */
#include "Zov/Storage/File.h"

#include "Zov/Platform/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zov::Storage {

CFile::~CFile() { Close(); }

bool CFile::Write(const void* source, uint32_t count, uint32_t& written) {
    written = 0;
    if (m_handle == INVALID_HANDLE) return false;
    const auto* p = static_cast<const uint8_t*>(source);
    while (written < count) {
        // The system may take only part: if 4 of 10 bytes went out, the next round passes p + 4
        // and 6.
        const ssize_t n = ::write(m_handle, p + written, count - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;  // no progress: the device is full
        written += uint32_t(n);
    }
    return true;
}

bool CFile::Read(void* target, uint32_t count, uint32_t& read) {
    read = 0;
    if (m_handle == INVALID_HANDLE) return false;
    auto* p = static_cast<uint8_t*>(target);
    while (read < count) {
        const ssize_t n = ::read(m_handle, p + read, count - read);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;  // end of file
        read += uint32_t(n);
    }
    // Reaching the end also returns true, so callers must compare read with count.
    return true;
}

bool CFile::GetRemaining(uint64_t& remaining) {
    if (m_handle == INVALID_HANDLE) return false;
    struct stat info {};
    // Only a regular file has a size from which the rest can be computed.
    if (::fstat(m_handle, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const off_t position = ::lseek(m_handle, 0, SEEK_CUR);
    if (position < 0) return false;
    remaining = info.st_size > position ? uint64_t(info.st_size - position) : 0;
    return true;
}

int32_t CFile::Open(Handle handle, EMode) {
    m_handle = handle;
    return 0;
}

int32_t CFile::Open(const std::u16string& path, EMode mode, uint32_t share) {
    (void)share;  // POSIX files have no share modes: other openers are never locked out
    int flags = O_RDONLY;
    if (mode == eModeWrite) flags = O_WRONLY | O_CREAT | O_TRUNC;
    if (mode == eModeAppend) flags = O_WRONLY | O_CREAT;
    int fd = -1;
    if (const int error = Platform::OpenUtf16Path(path, flags, fd)) return error;
    if (mode == eModeAppend && ::lseek(fd, 0, SEEK_END) < 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    return Open(fd, mode);
}

int32_t CFile::Close() {
    if (m_handle == INVALID_HANDLE) return 0;
    const int result = ::close(m_handle);
    // Dropped even when close fails, so the destructor does not close the same number again.
    m_handle = INVALID_HANDLE;
    return result == 0 ? 0 : errno;
}

}  // namespace Zov::Storage
