#pragma once
// The shared block behind every owner (CPtrOwn): a reference count and the object. Only the
// count is thread-safe; it is changed with atomic increments and decrements.

#include <atomic>
#include <cstdint>
#include <utility>

namespace Zov::Pointer {

// Type-independent part of a block, so that owners of a base class can share the block of an
// object created as a derived class (and delete it as what it was created as).
class CCountedBlock {
public:
    void AddRef() noexcept { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one disposes of the object and the block.
    void Release() noexcept {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) m_dispose(this);
    }
    int32_t GetRefCount() const noexcept { return m_refs.load(std::memory_order_relaxed); }

    // The one empty block of the process. It starts with one reference of its own that is never
    // released, so no owner can free it; it is never destroyed (trivial destructor), so owners
    // that live in static objects may still release it at exit.
    static CCountedBlock& Empty() noexcept {
        static CCountedBlock empty(1, [](CCountedBlock*) noexcept {});
        return empty;
    }

protected:
    using DisposeFn = void (*)(CCountedBlock*) noexcept;
    constexpr CCountedBlock(int32_t refs, DisposeFn dispose) noexcept : m_refs(refs), m_dispose(dispose) {}
    ~CCountedBlock() = default;

private:
    std::atomic<int32_t> m_refs;
    DisposeFn m_dispose;
};

// The block of one object of type T: created with one reference, it deletes the object (through
// its virtual destructor where it has one) and itself when the last reference goes.
template <class T>
class CCountedData : public CCountedBlock {
public:
    explicit CCountedData(T* object) noexcept : CCountedBlock(1, &Dispose), m_object(object) {}
    T* GetObject() const noexcept { return m_object; }

private:
    static void Dispose(CCountedBlock* block) noexcept {
        auto* self = static_cast<CCountedData*>(block);
        delete self->m_object;
        self->m_object = nullptr;
        delete self;
    }
    T* m_object;
};

// The block of an object made together with its count (MakeOwn): one allocation holds both, and
// the last reference destroys the object as the class it was made as and frees the allocation.
template <class T>
class CCountedInline : public CCountedBlock {
public:
    template <class... Args>
    explicit CCountedInline(Args&&... args) : CCountedBlock(1, &Dispose), m_object(std::forward<Args>(args)...) {}
    T* GetObject() noexcept { return &m_object; }

private:
    static void Dispose(CCountedBlock* block) noexcept { delete static_cast<CCountedInline*>(block); }
    T m_object;
};

}  // namespace Zov::Pointer
