#pragma once
// Reader/writer lock of a diagnostic layer container: many readers, or one writer. Writers are
// preferred: a writer waiting for the readers to leave holds the entry gate, so readers that
// arrive after it queue behind it. Neither mode is re-entrant, and a thread holding the lock
// shared must not take it exclusive (it would wait for itself).

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace Zov::Lock {

class CSrwLock {
public:
    CSrwLock() : m_state(std::make_unique<State>()) {}
    CSrwLock(const CSrwLock&) = delete;
    CSrwLock& operator=(const CSrwLock&) = delete;
    ~CSrwLock() = default;

    void AcquireShared() {
        std::lock_guard<std::mutex> gate(m_state->entry);
        m_state->lock.lock_shared();
    }
    void ReleaseShared() { m_state->lock.unlock_shared(); }
    void AcquireExclusive() {
        std::lock_guard<std::mutex> gate(m_state->entry);
        m_state->lock.lock();
    }
    void ReleaseExclusive() { m_state->lock.unlock(); }

private:
    struct State {
        std::mutex entry;  // passed by every acquirer; held by a writer while it waits
        std::shared_mutex lock;
    };
    std::unique_ptr<State> m_state;
};

}  // namespace Zov::Lock
