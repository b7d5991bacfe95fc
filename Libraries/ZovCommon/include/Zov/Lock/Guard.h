#pragma once
// Scoped holders of a CSrwLock. A guard takes its lock at construction, may release and take it
// again during its life (Unlock/Lock report false when there was nothing to do) and releases it
// at destruction when it still holds it.

#include "Zov/Lock/SrwLock.h"

namespace Zov::Lock {

class CGuard {
public:
    CGuard() = default;
    CGuard(const CGuard&) = delete;
    CGuard& operator=(const CGuard&) = delete;
    virtual ~CGuard() = default;

    // True (and now held) when it was not held.
    virtual bool Lock() {
        if (m_held) return false;
        m_held = true;
        return true;
    }
    // True (and now free) when it was held.
    virtual bool Unlock() {
        if (!m_held) return false;
        m_held = false;
        return true;
    }
    bool IsLocked() const { return m_held; }

private:
    bool m_held = false;
};

class CGuardShared : public CGuard {
public:
    explicit CGuardShared(CSrwLock& lock) : m_lock(&lock) { CGuardShared::Lock(); }
    ~CGuardShared() override { CGuardShared::Unlock(); }

    bool Lock() override {
        if (IsLocked()) return false;
        m_lock->AcquireShared();  // may throw: then the guard stays unlocked
        return CGuard::Lock();
    }
    bool Unlock() override {
        if (!CGuard::Unlock()) return false;
        m_lock->ReleaseShared();
        return true;
    }

private:
    CSrwLock* m_lock;
};

class CGuardExclusive : public CGuard {
public:
    explicit CGuardExclusive(CSrwLock& lock) : m_lock(&lock) { CGuardExclusive::Lock(); }
    ~CGuardExclusive() override { CGuardExclusive::Unlock(); }

    bool Lock() override {
        if (IsLocked()) return false;
        m_lock->AcquireExclusive();  // may throw: then the guard stays unlocked
        return CGuard::Lock();
    }
    bool Unlock() override {
        if (!CGuard::Unlock()) return false;
        m_lock->ReleaseExclusive();
        return true;
    }

private:
    CSrwLock* m_lock;
};

}  // namespace Zov::Lock
