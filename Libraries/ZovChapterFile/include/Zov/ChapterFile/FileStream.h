#pragma once
// An IStream over a system file descriptor, which it owns.

#include "Zov/ChapterFile/IStream.h"

namespace Zov::ChapterFile {

class CFileStream : public IStream {
public:
    using Handle = int;
    static constexpr Handle INVALID_HANDLE = -1;

    explicit CFileStream(Handle handle) : m_handle(handle) {}
    CFileStream(const CFileStream&) = delete;
    CFileStream& operator=(const CFileStream&) = delete;
    ~CFileStream() override;

    int32_t Read(void* target, uint32_t count, uint32_t* read) override;
    // A write that the system takes only in part (disk full) fails with the system's error.
    int32_t Write(const void* source, uint32_t count, uint32_t* written) override;
    int32_t Seek(int64_t offset, uint32_t origin, uint64_t* position) override;

    Handle GetHandle() const { return m_handle; }

private:
    Handle m_handle;
};

}  // namespace Zov::ChapterFile
