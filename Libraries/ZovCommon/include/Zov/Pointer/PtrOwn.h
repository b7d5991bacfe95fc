#pragma once
// Shared-ownership pointer of the model. Never holds a null block: an empty owner shares the
// process-wide empty block. Copies share the block; the object is deleted with the last owner.

#include "Zov/Pointer/CountedData.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace Zov::Pointer {

template <class T, class TCounted = CCountedData<T>>
class CPtrOwn {
public:
    using element_type = T;

    CPtrOwn() noexcept : m_block(&CCountedBlock::Empty()), m_object(nullptr) { m_block->AddRef(); }
    CPtrOwn(std::nullptr_t) noexcept : CPtrOwn() {}
    // Takes ownership of `object` (null gives an empty owner).
    explicit CPtrOwn(T* object) : m_block(&CCountedBlock::Empty()), m_object(nullptr) {
        if (!object) {
            m_block->AddRef();
            return;
        }
        try {
            m_block = new TCounted(object);
        } catch (...) {
            delete object;  // the owner was to own it: do not leak it when the block cannot be made
            throw;
        }
        m_object = object;
    }
    CPtrOwn(const CPtrOwn& other) noexcept : m_block(other.m_block), m_object(other.m_object) { m_block->AddRef(); }
    // An owner of a derived class shares its block with an owner of a base class.
    template <class U, class UCounted>
        requires std::is_convertible_v<U*, T*>
    CPtrOwn(const CPtrOwn<U, UCounted>& other) noexcept : m_block(other.GetBlock()), m_object(other.Get()) {
        m_block->AddRef();
    }
    ~CPtrOwn() { m_block->Release(); }

    CPtrOwn& operator=(const CPtrOwn& other) noexcept {
        if (m_block != other.m_block) {
            other.m_block->AddRef();
            m_block->Release();
            m_block = other.m_block;
        }
        m_object = other.m_object;
        return *this;
    }
    template <class U, class UCounted>
        requires std::is_convertible_v<U*, T*>
    CPtrOwn& operator=(const CPtrOwn<U, UCounted>& other) noexcept {
        return *this = CPtrOwn(other);
    }

    // Exchanges what the two owners hold; no count changes.
    void Swap(CPtrOwn& other) noexcept {
        std::swap(m_block, other.m_block);
        std::swap(m_object, other.m_object);
    }

    // Releases the object held (if this was its last owner it is deleted) and becomes empty.
    void Reset() noexcept { *this = CPtrOwn(); }

    T* Get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }
    bool IsEmpty() const noexcept { return m_object == nullptr; }

    // Shares the block of `other` while pointing at `object`, a view of the same object
    // (used by the casts below).
    template <class U, class UCounted>
    CPtrOwn(const CPtrOwn<U, UCounted>& other, T* object) noexcept : m_block(other.GetBlock()), m_object(object) {
        if (!object) m_block = &CCountedBlock::Empty();
        m_block->AddRef();
    }

    // Takes over what `from` holds, pointing at `object` (a view of the same object), and leaves
    // `from` empty. When this owner is empty and `object` is not null, the two exchange their
    // blocks and no count changes.
    template <class U, class UCounted>
    void AdoptFrom(CPtrOwn<U, UCounted>& from, T* object) noexcept {
        if (m_object || !object) {
            *this = CPtrOwn(from, object);
            from.Reset();
            return;
        }
        std::swap(m_block, from.m_block);
        m_object = object;
        from.m_object = nullptr;
    }

    CCountedBlock* GetBlock() const noexcept { return m_block; }
    int32_t GetRefCount() const noexcept { return m_block->GetRefCount(); }

private:
    template <class, class>
    friend class CPtrOwn;
    template <class As, class U, class... Args>
    friend CPtrOwn<As> MakeOwnAs(Args&&... args);
    // Takes over the one reference a new block was created with.
    CPtrOwn(CCountedBlock* adopted, T* object) noexcept : m_block(adopted), m_object(object) {}

    CCountedBlock* m_block;
    T* m_object;
};

// A new object of class T owned together with its count in one allocation (an owner made from a
// raw pointer allocates the count apart). Owners of its base classes and casts share it as usual;
// MakeOwnAs gives the owner of base class As at once.
template <class As, class T, class... Args>
CPtrOwn<As> MakeOwnAs(Args&&... args) {
    static_assert(std::is_convertible_v<T*, As*>);
    auto* block = new CCountedInline<T>(std::forward<Args>(args)...);
    return CPtrOwn<As>(block, block->GetObject());
}
template <class T, class... Args>
CPtrOwn<T> MakeOwn(Args&&... args) {
    return MakeOwnAs<T, T>(std::forward<Args>(args)...);
}

template <class T, class U, class UCounted>
bool operator==(const CPtrOwn<T>& a, const CPtrOwn<U, UCounted>& b) noexcept {
    return a.Get() == b.Get();
}

// An owner of the same object as type T when it is one (run-time check), else an empty owner.
template <class T, class U, class UCounted>
CPtrOwn<T> DynamicPtrCast(const CPtrOwn<U, UCounted>& from) noexcept {
    return CPtrOwn<T>(from, dynamic_cast<T*>(from.Get()));
}

// An owner of the same object as type T; the caller knows the object is one.
template <class T, class U, class UCounted>
CPtrOwn<T> StaticPtrCast(const CPtrOwn<U, UCounted>& from) noexcept {
    return CPtrOwn<T>(from, static_cast<T*>(from.Get()));
}

}  // namespace Zov::Pointer
