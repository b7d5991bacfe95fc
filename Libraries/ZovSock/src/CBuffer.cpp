#include <Zov/Socket/CBuffer.h>

#include <algorithm>
#include <cstring>

namespace Zov::Socket {

CBuffer::CBuffer() { SetSize(kDefaultSize); }

CBuffer::~CBuffer() = default;

void CBuffer::PublishLocked() { m_state.store(uint64_t(m_size) << 32 | m_used, std::memory_order_seq_cst); }

void CBuffer::UpdateEvents() {
    // Called after the lock is let go: setting an event may wake a thread, which on the same
    // processor runs at once and would only meet the lock still held. Writers and readers that
    // update at the same time may set the events in either order: each one looks at the state
    // again afterwards and sets them once more when it changed meanwhile, so the one that sets
    // them last leaves them as the state is. A waiter may be woken for bytes already taken; it
    // looks at the buffer before it reads.
    // Write-ready is set from the start and stays so until the buffer is first full: until then
    // it is left alone (an update of an event costs the process-wide event lock). The one that
    // fills the buffer marks it first and looks at the state again after the reset; a thread that
    // found no mark made its room visible before that look, which then sets the event again.
    for (uint64_t state = m_state.load(std::memory_order_seq_cst);;) {
        const uint32_t used = uint32_t(state);
        const uint32_t size = uint32_t(state >> 32);
        if (used > 0)
            m_readReady.Set();
        else
            m_readReady.Reset();
        if (used >= size) {
            m_writeReadyReset.store(true, std::memory_order_seq_cst);
            m_writeReady.Reset();
        } else if (m_writeReadyReset.load(std::memory_order_seq_cst)) {
            m_writeReady.Set();
        }
        const uint64_t now = m_state.load(std::memory_order_seq_cst);
        if (now == state) return;
        state = now;
    }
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
    PublishLocked();
}

bool CBuffer::SetSize(uint32_t size) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (size == m_size) return true;
        if (size < m_used) return false;
        ResizeLocked(size);
    }
    UpdateEvents();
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
    int count;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        count = WriteLocked(static_cast<const uint8_t*>(data), uint32_t(length));
        PublishLocked();
    }
    UpdateEvents();
    return count;
}

int CBuffer::Read(void* buffer, int length, bool peek) {
    if (!buffer || length <= 0) return 0;
    int count;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        count = ReadLocked(static_cast<uint8_t*>(buffer), uint32_t(length), peek);
        if (peek) return count;
        PublishLocked();
    }
    UpdateEvents();
    return count;
}

int CBuffer::Merge(void* data, int length, bool front) {
    int size;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        size = MergeLocked(data, length, front);
    }
    UpdateEvents();
    return size;
}

int CBuffer::MergeLocked(void* data, int length, bool front) {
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
    PublishLocked();
    return int(m_size);
}

Zov::Platform::Event* CBuffer::GetWriteReadyEvent() { return &m_writeReady; }
Zov::Platform::Event* CBuffer::GetReadReadyEvent() { return &m_readReady; }

}  // namespace Zov::Socket
