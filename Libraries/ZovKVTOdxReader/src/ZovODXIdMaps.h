#pragma once
// Insert-or-replace into the maps keyed by an element's own ID or short name.

#include "Zov/Collection/MapChild.h"

#include <string>

namespace ZovODXIdMaps {

// `key` is the element's own string. An existing entry keeps its place in its bucket and takes the
// new element's string as its key, so the key never outlives the element it maps to.
template <class T>
void InsertOrReplace(Zov::Collection::CMapWideChild<T>& map, const std::u16string& key, T* element) {
    map.SetKeyAndValue(key, element);
}

}  // namespace ZovODXIdMaps
