#pragma once
// An IStream over a byte vector, growing on writes. A capacity limit makes writes come up short
// as on a full disk; failing seeks, or failing reads of one byte, can be switched on.

#include "Zov/ChapterFile/IStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace Zov::ChapterFile::Testing {

class CMemoryStream : public IStream {
public:
    // The bytes are shared so a test can look at them after the chapter file deleted the stream.
    explicit CMemoryStream(std::shared_ptr<std::vector<uint8_t>> bytes = std::make_shared<std::vector<uint8_t>>())
        : m_bytes(std::move(bytes)) {}

    int32_t Read(void* target, uint32_t count, uint32_t* read) override {
        size_t n = 0;
        if (m_position < m_bytes->size()) n = std::min<size_t>(count, m_bytes->size() - m_position);
        // A read covering the failing byte delivers the bytes before it, as a device error would.
        const bool fails = n && m_position <= m_failingByte && m_failingByte - m_position < n;
        if (fails) n = m_failingByte - m_position;
        if (n) std::memcpy(target, m_bytes->data() + m_position, n);
        m_position += n;
        if (read) *read = uint32_t(n);
        return fails ? StatusFromSystemError(EIO) : STREAM_OK;
    }
    int32_t Write(const void* source, uint32_t count, uint32_t* written) override {
        const size_t room = m_capacity > m_position ? m_capacity - m_position : 0;
        const size_t n = std::min<size_t>(count, room);
        if (m_bytes->size() < m_position + n) m_bytes->resize(m_position + n);
        if (n) std::memcpy(m_bytes->data() + m_position, source, n);
        m_position += n;
        if (written) *written = uint32_t(n);
        return n == count ? STREAM_OK : StatusFromSystemError(ENOSPC);
    }
    int32_t Seek(int64_t offset, uint32_t origin, uint64_t* position) override {
        if (m_failSeeks) return STREAM_E_SEEKERROR;
        int64_t base = 0;
        switch (origin) {
            case eSeekStart: base = 0; break;
            case eSeekCurrent: base = int64_t(m_position); break;
            case eSeekEnd: base = int64_t(m_bytes->size()); break;
            default: return STREAM_E_INVALIDFUNCTION;
        }
        if ((offset < 0 && -offset > base) || (offset > 0 && offset > std::numeric_limits<int64_t>::max() - base))
            return STREAM_E_SEEKERROR;
        m_position = size_t(base + offset);
        if (position) *position = m_position;
        return STREAM_OK;
    }

    void SetCapacity(size_t capacity) { m_capacity = capacity; }
    void SetFailSeeks(bool fail) { m_failSeeks = fail; }
    void SetFailingByte(size_t offset) { m_failingByte = offset; }
    size_t Position() const { return m_position; }

private:
    std::shared_ptr<std::vector<uint8_t>> m_bytes;
    size_t m_position = 0;
    size_t m_capacity = std::numeric_limits<size_t>::max();
    size_t m_failingByte = std::numeric_limits<size_t>::max();
    bool m_failSeeks = false;
};

}  // namespace Zov::ChapterFile::Testing
