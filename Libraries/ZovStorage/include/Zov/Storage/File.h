#pragma once
// An IFile over a system file descriptor.

#include "Zov/Storage/IFile.h"

#include <cstdint>
#include <string>

namespace Zov::Storage {

class CFile : public IFile {
public:
    using Handle = int;
    static constexpr Handle INVALID_HANDLE = -1;

    CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;
    virtual ~CFile();

    bool Write(const void* source, uint32_t count, uint32_t& written) override;
    bool Read(void* target, uint32_t count, uint32_t& read) override;
    bool GetRemaining(uint64_t& remaining) override;

    // Adopts an open descriptor; the mode is not looked at. 0. A descriptor held before stays
    // open and becomes the caller's again: only the adopted one is closed by this object.
    virtual int32_t Open(Handle handle, EMode mode);
    // Read (and any unknown mode): open an existing file for reading. Write: create or empty it.
    // Append: open or create, then move to its end. 0, or the system's error number.
    virtual int32_t Open(const std::u16string& path, EMode mode, uint32_t share);
    // Closes the descriptor; 0, or the system's error number when closing failed (a delayed
    // write error surfaces here).
    virtual int32_t Close();

    Handle GetHandle() const { return m_handle; }

private:
    Handle m_handle = INVALID_HANDLE;
};

}  // namespace Zov::Storage
