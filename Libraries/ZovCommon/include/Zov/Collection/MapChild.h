#pragma once
// Maps from an element's own ID or short name (held by reference, not copied) to the element.
// The element must outlive its entry. Lookups are exact and case-sensitive.

#include "Zov/Collection/HashTable.h"

#include <string>
#include <string_view>

namespace Zov::Collection {

template <class T>
class CMapWideChild : public CHashTable<CWideStringRef, const CWideStringRef&, T*, T*, 5> {
    using Base = CHashTable<CWideStringRef, const CWideStringRef&, T*, T*, 5>;

public:
    explicit CMapWideChild(uint32_t bucketCount) : Base(bucketCount) {}

    using Base::SetAt;
    // `key` is the element's own string; it is referred to, not copied.
    void SetAt(const std::u16string& key, T* element) { Base::SetAt(CWideStringRef(key), element); }
    void SetAt(const std::u16string&& key, T* element) = delete;
    using Base::SetKeyAndValue;
    void SetKeyAndValue(const std::u16string& key, T* element) { Base::SetKeyAndValue(CWideStringRef(key), element); }
    void SetKeyAndValue(const std::u16string&& key, T* element) = delete;

    // The element stored under `key`, or null.
    T* Get(std::u16string_view key) const noexcept {
        T* const* v = Base::Find(key);
        return v ? *v : nullptr;
    }
};

// Map from an element's ODX ID to the element.
template <class T>
class CMapIdChild : public CMapWideChild<T> {
public:
    using CMapWideChild<T>::CMapWideChild;
};

// Map from an element's short name to the element.
template <class T>
class CMapSnChild : public CMapWideChild<T> {
public:
    using CMapWideChild<T>::CMapWideChild;
};

}  // namespace Zov::Collection
