#pragma once
// The byte file under an object stream: a plain file (CFile) or one chapter of a chapter file.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Zov::Storage {

class IFile {
public:
    enum EMode : int32_t {
        eModeRead = 0,
        eModeWrite = 1,
        eModeAppend = 2,
    };
    // Sharing granted to other openers (only the low three bits are used).
    enum EShare : uint32_t {
        eShareNone = 0,
        eShareRead = 1,
        eShareWrite = 2,
        eShareDelete = 4,
    };

    // True when the transfer succeeded; `written` tells how many bytes were taken. A write that
    // takes fewer bytes than given (disk full) returns false.
    virtual bool Write(const void* source, uint32_t count, uint32_t& written) = 0;
    // True when the transfer succeeded; fewer bytes than asked (end of data) is no failure.
    virtual bool Read(void* target, uint32_t count, uint32_t& read) = 0;
    // The bytes that a reader can still get, when the file knows it (false: unknown). Readers of
    // counted data check counts against it before they allocate.
    virtual bool GetRemaining(uint64_t& remaining) {
        (void)remaining;
        return false;
    }

    // Small reads without a call through the interface: takes `count` bytes from the bytes the
    // file has buffered ahead, exactly as Read would give them; false (nothing taken) when fewer
    // are buffered, and the caller then reads through Read.
    bool TakeBuffered(void* target, uint32_t count) {
        const uint8_t* bytes = TakeBufferedBytes(count);
        if (!bytes) return false;
        std::memcpy(target, bytes, count);
        return true;
    }
    // The same without a copy: the next `count` buffered bytes, now taken, or null (nothing
    // taken) when fewer are buffered. The bytes stay valid until the file is read or moved again.
    const uint8_t* TakeBufferedBytes(uint32_t count) {
        if (m_bufferedEnd - m_bufferedNext < std::ptrdiff_t(count)) return nullptr;
        const uint8_t* bytes = m_bufferedNext;
        m_bufferedNext += count;
        return bytes;
    }

protected:
    // A file that reads ahead into a buffer of its own lets TakeBuffered serve from
    // [m_bufferedNext, m_bufferedEnd); it owns both, and keeps m_bufferedEnd at or below
    // m_bufferedNext while nothing may be taken that way. TakeBuffered only advances m_bufferedNext.
    const uint8_t* m_bufferedNext = nullptr;
    const uint8_t* m_bufferedEnd = nullptr;

    IFile() = default;
    IFile(const IFile&) = default;
    IFile& operator=(const IFile&) = default;
    ~IFile() = default;  // never deleted through this interface
};

}  // namespace Zov::Storage
