#pragma once
// Seekable byte stream under a chapter file: a system file (CFileStream) or memory.

#include <cstdint>

namespace Zov::ChapterFile {

// Status codes of the streams (0 is success). System errors map to 0x80070000 | (errno & 0xFFFF).
inline constexpr int32_t STREAM_OK = 0;
inline constexpr int32_t STREAM_E_NOTIMPL = int32_t(0x80004001);
inline constexpr int32_t STREAM_E_INVALIDFUNCTION = int32_t(0x80030001);
inline constexpr int32_t STREAM_E_INVALIDHANDLE = int32_t(0x80030006);
inline constexpr int32_t STREAM_E_SEEKERROR = int32_t(0x80030019);

// The status of a failed system call with error number `code`.
inline int32_t StatusFromSystemError(int code) {
    return code > 0 ? int32_t(0x80070000u | (uint32_t(code) & 0xFFFFu)) : int32_t(code);
}

class IStream {
public:
    enum ESeekOrigin : uint32_t {
        eSeekStart = 0,
        eSeekCurrent = 1,
        eSeekEnd = 2,
    };

    virtual ~IStream() = default;
    // `read` / `written` may be null. Reading fewer bytes than asked at the end is no failure.
    virtual int32_t Read(void* target, uint32_t count, uint32_t* read) = 0;
    virtual int32_t Write(const void* source, uint32_t count, uint32_t* written) = 0;
    // Moves by `offset` from `origin`; `position` (may be null) receives the new position.
    virtual int32_t Seek(int64_t offset, uint32_t origin, uint64_t* position) = 0;
};

}  // namespace Zov::ChapterFile
