#pragma once
// Insert-or-replace into the maps keyed by an element's own ID or short name.

#include "Zov/Collection/HashKey.h"
#include "Zov/Collection/MapChild.h"

#include <string>
#include <string_view>

namespace ZovODXIdMaps {

// `key` is the element's own string. An existing entry keeps its place in its bucket and takes the
// new element's string as its key, so the key never outlives the element it maps to.
template <class T>
void InsertOrReplace(Zov::Collection::CMapWideChild<T>& map, const std::u16string& key, T* element) {
    const auto& bucket = map.GetBucket(map.BucketOf(std::u16string_view(key)));
    for (auto* node = bucket.head; node; node = node->next) {
        if (node->key.Get() == key) {
            node->key = Zov::Collection::CWideStringRef(key);
            node->value = element;
            return;
        }
    }
    map.SetAt(key, element);
}

}  // namespace ZovODXIdMaps
