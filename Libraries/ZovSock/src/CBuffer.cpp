#include <Zov/Socket/CBuffer.h>

#include <algorithm>
#include <cstring>

namespace Zov::Socket {

CBuffer::CBuffer() { SetSize(kDefaultSize); }

CBuffer::~CBuffer() = default;

void CBuffer::UpdateEventsLocked() {
    // The events change only with the state: setting an event wakes waiters, which is costly on
    // the hot path of every write and read.
    const bool canRead = m_used > 0;
    const bool canWrite = m_used < m_size;
    if (canRead != m_readReadySet) {
        if (canRead)
            m_readReady.Set();
        else
            m_readReady.Reset();
        m_readReadySet = canRead;
    }
    if (canWrite != m_writeReadySet) {
        if (canWrite)
            m_writeReady.Set();
        else
            m_writeReady.Reset();
        m_writeReadySet = canWrite;
    }
    // Published last, just before the lock is let go: a reader polling for bytes should find
    // the lock free when it comes to take them.
    m_state.store(uint64_t(m_size) << 32 | m_used, std::memory_order_release);
}

void CBuffer::ResizeLocked(uint32_t size) {
    std::vector<uint8_t> storage(size);
    const uint32_t used = m_used;
    ReadLocked(storage.data(), used, false);
    m_storage = std::move(storage);
    m_size = size;
    m_readPosition = 0;
    m_writePosition = size == 0 ? 0 : used % size;
    m_used = used;
    UpdateEventsLocked();
}

bool CBuffer::SetSize(uint32_t size) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (size == m_size) return true;
    if (size < m_used) return false;
    ResizeLocked(size);
    return true;
}

uint32_t CBuffer::GetSize() { return uint32_t(m_state.load(std::memory_order_acquire) >> 32); }

uint32_t CBuffer::GetUsed() { return uint32_t(m_state.load(std::memory_order_acquire)); }

bool CBuffer::GetCanWrite() {
    const uint64_t state = m_state.load(std::memory_order_acquire);
    return uint32_t(state) < uint32_t(state >> 32);
}

bool CBuffer::GetCanRead() { return uint32_t(m_state.load(std::memory_order_acquire)) > 0; }

int CBuffer::WriteLocked(const uint8_t* data, uint32_t length) {
    const uint32_t count = std::min(length, m_size - m_used);
    if (count == 0) return 0;
    // At most two pieces: up to the end of the storage, then from its start.
    const uint32_t first = std::min(count, m_size - m_writePosition);
    std::memcpy(m_storage.data() + m_writePosition, data, first);
    std::memcpy(m_storage.data(), data + first, count - first);
    m_writePosition = (m_writePosition + count) % m_size;
    m_used += count;
    return int(count);
}

int CBuffer::ReadLocked(uint8_t* out, uint32_t length, bool peek) {
    const uint32_t count = std::min(length, m_used);
    if (count == 0) return 0;
    const uint32_t first = std::min(count, m_size - m_readPosition);
    std::memcpy(out, m_storage.data() + m_readPosition, first);
    std::memcpy(out + first, m_storage.data(), count - first);
    if (!peek) {
        m_readPosition = (m_readPosition + count) % m_size;
        m_used -= count;
    }
    return int(count);
}

int CBuffer::Write(const void* data, int length) {
    if (!data || length <= 0) return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    const int count = WriteLocked(static_cast<const uint8_t*>(data), uint32_t(length));
    UpdateEventsLocked();
    return count;
}

int CBuffer::Read(void* buffer, int length, bool peek) {
    if (!buffer || length <= 0) return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    const int count = ReadLocked(static_cast<uint8_t*>(buffer), uint32_t(length), peek);
    UpdateEventsLocked();
    return count;
}

int CBuffer::Merge(void* data, int length, bool front) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!data || length <= 0) return int(m_size);
    const uint64_t needed = uint64_t(m_used) + uint32_t(length);
    if (needed > UINT32_MAX) return int(m_size);
    if (needed > m_size) ResizeLocked(uint32_t(needed));
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (front) {
        std::vector<uint8_t> stored(m_used);
        ReadLocked(stored.data(), m_used, false);
        WriteLocked(bytes, uint32_t(length));
        WriteLocked(stored.data(), uint32_t(stored.size()));
    } else {
        WriteLocked(bytes, uint32_t(length));
    }
    UpdateEventsLocked();
    return int(m_size);
}

Zov::Platform::Event* CBuffer::GetWriteReadyEvent() { return &m_writeReady; }
Zov::Platform::Event* CBuffer::GetReadReadyEvent() { return &m_readReady; }

}  // namespace Zov::Socket
