/*
 * Wraps a raw pointer without touching any reference count, so it can be copied freely but doesn't
 * keep its object alive. An owner elsewhere must outlive each use, and a pointer taken from a
 * temporary last owner dangles once that owner is gone.
 */
#pragma once
// Non-owning pointer: what every getter of the model returns. Empty (null) means absent.

#include "Zov/Pointer/PtrOwn.h"

#include <cstddef>
#include <type_traits>

namespace Zov::Pointer {

template <class T>
class CPtrUse {
public:
    using element_type = T;

    constexpr CPtrUse() noexcept = default;
    constexpr CPtrUse(std::nullptr_t) noexcept {}
    constexpr CPtrUse(T* object) noexcept : m_object(object) {}
    // Accepts only implicit pointer conversions such as derived to base; going down the hierarchy
    // takes DynamicPtrCast.
    template <class U>
        requires std::is_convertible_v<U*, T*>
    constexpr CPtrUse(const CPtrUse<U>& other) noexcept : m_object(other.Get()) {}
    template <class U, class UCounted>
        requires std::is_convertible_v<U*, T*>
    CPtrUse(const CPtrOwn<U, UCounted>& owner) noexcept : m_object(owner.Get()) {}

    constexpr T* Get() const noexcept { return m_object; }
    constexpr T* operator->() const noexcept { return m_object; }
    constexpr T& operator*() const noexcept { return *m_object; }
    constexpr explicit operator bool() const noexcept { return m_object != nullptr; }
    constexpr bool IsEmpty() const noexcept { return m_object == nullptr; }

    friend constexpr bool operator==(const CPtrUse& a, const CPtrUse& b) noexcept { return a.m_object == b.m_object; }

private:
    T* m_object = nullptr;
};

template <class T, class U>
CPtrUse<T> DynamicPtrCast(const CPtrUse<U>& from) noexcept {
    // A null source or an object of another class gives an empty result. Unlike the overload for
    // CPtrOwn, the result shares no ownership.
    return CPtrUse<T>(dynamic_cast<T*>(from.Get()));
}

}  // namespace Zov::Pointer
