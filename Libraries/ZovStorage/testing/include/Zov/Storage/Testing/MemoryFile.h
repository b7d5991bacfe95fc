#pragma once
// An IFile over a byte vector: writes append, reads advance from the start. A capacity limit
// makes writes come up short as on a full disk; remaining-size reporting can be switched off to
// exercise readers that cannot ask for it.

#include "Zov/Storage/IFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace Zov::Storage::Testing {

class CMemoryFile : public IFile {
public:
    CMemoryFile() = default;
    explicit CMemoryFile(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    CMemoryFile(const uint8_t* data, size_t size) : m_bytes(data, data + size) {}

    bool Write(const void* source, uint32_t count, uint32_t& written) override {
        const size_t room = m_capacity > m_bytes.size() ? m_capacity - m_bytes.size() : 0;
        written = uint32_t(std::min<size_t>(count, room));
        const auto* p = static_cast<const uint8_t*>(source);
        m_bytes.insert(m_bytes.end(), p, p + written);
        return written == count;
    }
    bool Read(void* target, uint32_t count, uint32_t& read) override {
        read = uint32_t(std::min<size_t>(count, m_bytes.size() - m_position));
        if (read) std::memcpy(target, m_bytes.data() + m_position, read);
        m_position += read;
        return true;
    }
    bool GetRemaining(uint64_t& remaining) override {
        if (!m_reportRemaining) return false;
        remaining = m_bytes.size() - m_position;
        return true;
    }

    void SetCapacity(size_t capacity) { m_capacity = capacity; }
    void SetReportRemaining(bool report) { m_reportRemaining = report; }
    void Rewind() { m_position = 0; }
    size_t Position() const { return m_position; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_position = 0;
    size_t m_capacity = std::numeric_limits<size_t>::max();
    bool m_reportRemaining = true;
};

}  // namespace Zov::Storage::Testing
