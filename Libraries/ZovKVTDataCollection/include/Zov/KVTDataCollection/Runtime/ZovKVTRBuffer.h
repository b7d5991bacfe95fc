#pragma once
// The response buffer of one service id of a logical channel: a bounded list of responses that
// either drops its oldest entry when full (overwrite) or refuses new ones (keep). Every
// operation takes the buffer's own lock, so the service thread may fill it while a delivery on
// the receiving thread empties it.

#include <cstdint>
#include <list>
#include <mutex>

enum enumBufferMode : int32_t {
    eBufferOverwrite = 0,  // full: the oldest goes, the new one is kept
    eBufferKeep = 1,       // full: the new one is refused
};

template <class T>
class CZovKVTRBuffer {
public:
    static constexpr int kPushed = 0;
    static constexpr int kRefused = 2;

    CZovKVTRBuffer(uint32_t capacity, enumBufferMode mode) : m_capacity(capacity), m_mode(mode) {}
    CZovKVTRBuffer(const CZovKVTRBuffer&) = delete;
    CZovKVTRBuffer& operator=(const CZovKVTRBuffer&) = delete;

    int Reset(uint32_t capacity, enumBufferMode mode) {
        std::lock_guard guard(m_lock);
        m_items.clear();
        m_capacity = capacity;
        m_mode = mode;
        return 0;
    }
    // kPushed, or kRefused when full in keep mode. A buffer of capacity 0 keeps nothing.
    int Push(const T& item) {
        std::lock_guard guard(m_lock);
        if (m_items.size() >= m_capacity) {
            if (m_mode == eBufferKeep || m_capacity == 0) return kRefused;
            m_items.pop_front();
        }
        m_items.push_back(item);
        return kPushed;
    }
    // Takes the oldest into `out`; true when the buffer was empty (out untouched).
    bool Pop(T& out) {
        std::lock_guard guard(m_lock);
        if (m_items.empty()) return true;
        out = std::move(m_items.front());
        m_items.pop_front();
        return false;
    }
    // A smaller capacity drops the oldest entries beyond it.
    void SetCapacity(uint32_t capacity) {
        std::lock_guard guard(m_lock);
        while (m_items.size() > capacity) m_items.pop_front();
        m_capacity = capacity;
    }
    uint32_t GetCount() const {
        std::lock_guard guard(m_lock);
        return uint32_t(m_items.size());
    }
    uint32_t GetCapacity() const {
        std::lock_guard guard(m_lock);
        return m_capacity;
    }
    enumBufferMode GetMode() const {
        std::lock_guard guard(m_lock);
        return m_mode;
    }

private:
    mutable std::mutex m_lock;
    std::list<T> m_items;
    uint32_t m_capacity;
    enumBufferMode m_mode;
};
