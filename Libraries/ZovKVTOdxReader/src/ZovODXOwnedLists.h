#pragma once
// Helpers shared by the model classes for their owned and reference lists.

#include "Zov/Collection/Array.h"
#include "Zov/Collection/ListSimple.h"
#include "Zov/Collection/MapChild.h"
#include "Zov/Pointer/PtrOwn.h"
#include "Zov/Pointer/PtrUse.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZovODXLists {

// Element `index` of an array, or an empty pointer at or past the count.
template <class T, class Element>
Zov::Pointer::CPtrUse<T> At(const Zov::Collection::CArray<Element>& array, uint32_t index) {
    if (index >= uint32_t(array.GetCount())) return {};
    return Zov::Pointer::CPtrUse<T>(array.GetAt(int32_t(index)));
}

template <class Element>
uint32_t Count(const Zov::Collection::CArray<Element>& array) {
    return uint32_t(array.GetCount());
}

// Replaces the array's content by the list's entries (shared), in list order, in one segment.
template <class T>
void Replace(Zov::Collection::CArray<T>& array, const Zov::Collection::CListSimple<T>& list) {
    array.RemoveAll();
    const int32_t count = list.GetCount();
    if (count != 0 && count != array.GetSegmentSize()) array.SetSegmentSize(count);
    for (const T& entry : list) array.Add(entry);
}

// Replaces the array's content by the array's entries, dropping empty ones.
template <class T>
void KeepPresent(Zov::Collection::CArray<Zov::Pointer::CPtrOwn<T>>& target,
                 const Zov::Collection::CArray<Zov::Pointer::CPtrOwn<T>>& read) {
    int32_t present = 0;
    for (const auto& entry : read)
        if (entry) ++present;
    target.RemoveAll();
    if (present != 0 && present != target.GetSegmentSize()) target.SetSegmentSize(present);
    for (const auto& entry : read)
        if (entry) target.Add(entry);
}

}  // namespace ZovODXLists
