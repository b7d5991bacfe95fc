#pragma once
// Index-based access to the plain lists of the configuration classes.

#include <algorithm>
#include <vector>

#include "ConfigChecks.h"

namespace ZovKVTConfigDetail {

// The element at the index; a default value at or beyond the count.
template <class T>
T ValueAt(const std::vector<T>& list, int index, const char* operation) {
    RejectNegativeIndex(index, operation);
    return size_t(index) < list.size() ? list[size_t(index)] : T();
}

template <class T>
void EraseAt(std::vector<T>& list, int index, const char* operation) {
    RejectNegativeIndex(index, operation);
    if (size_t(index) < list.size()) list.erase(list.begin() + index);
}

template <class T>
void AppendUnique(std::vector<T>& list, T value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

// The first string of a record's string array, which must hold at least one.
inline std::u16string FirstString(std::vector<std::u16string> strings, const char* record) {
    RequireStrings(strings, 1, record);
    return std::move(strings[0]);
}

}  // namespace ZovKVTConfigDetail
