/*
 * Carries out stream reads, writes and seeks on a POSIX descriptor, which the destructor closes.
 * Transfers repeat until the full count has moved or the system stops them.
 */
#include "Zov/ChapterFile/FileStream.h"

#include <cerrno>
#include <unistd.h>

namespace Zov::ChapterFile {

CFileStream::~CFileStream() {
    if (m_handle != INVALID_HANDLE) ::close(m_handle);
}

int32_t CFileStream::Read(void* target, uint32_t count, uint32_t* read) {
    uint32_t done = 0;
    auto* p = static_cast<uint8_t*>(target);
    int32_t status = STREAM_OK;
    while (done < count) {
        const ssize_t n = ::read(m_handle, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            status = StatusFromSystemError(errno);
            break;
        }
        // End of file is no error: with 5 bytes left and count 8, the caller gets STREAM_OK and
        // must notice the 5 in read.
        if (n == 0) break;
        done += uint32_t(n);
    }
    if (read) *read = done;
    return status;
}

int32_t CFileStream::Write(const void* source, uint32_t count, uint32_t* written) {
    uint32_t done = 0;
    const auto* p = static_cast<const uint8_t*>(source);
    int32_t status = STREAM_OK;
    while (done < count) {
        const ssize_t n = ::write(m_handle, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            status = StatusFromSystemError(errno);
            break;
        }
        // No progress on a nonzero request could loop forever, so it ends as a full disk.
        if (n == 0) {
            status = StatusFromSystemError(ENOSPC);
            break;
        }
        done += uint32_t(n);
    }
    // Set after a failure too, so the caller can account for bytes that already landed.
    if (written) *written = done;
    return status;
}

int32_t CFileStream::Seek(int64_t offset, uint32_t origin, uint64_t* position) {
    int whence = SEEK_SET;
    switch (origin) {
        case eSeekStart: whence = SEEK_SET; break;
        case eSeekCurrent: whence = SEEK_CUR; break;
        case eSeekEnd: whence = SEEK_END; break;
        // Returning before lseek leaves the file offset unchanged for an unknown origin.
        default: return STREAM_E_INVALIDFUNCTION;
    }
    const off_t result = ::lseek(m_handle, off_t(offset), whence);
    if (result < 0) return StatusFromSystemError(errno);
    if (position) *position = uint64_t(result);
    return STREAM_OK;
}

}  // namespace Zov::ChapterFile
