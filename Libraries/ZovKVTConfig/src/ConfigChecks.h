#pragma once
// Checks shared by the configuration classes.

#include <cstddef>
#include <string>
#include <vector>

#include <Zov/Platform/Archive.h>
#include <Zov/Platform/ArchiveException.h>

namespace ZovKVTConfigDetail {

// Index-based operations take signed indexes; a negative one is an invalid argument.
inline void RejectNegativeIndex(int index, const char* operation) {
    if (index < 0)
        throw Zov::Platform::InvalidArgumentException(std::string(operation) + ": negative index " +
                                                      std::to_string(index));
}

// A record's string array must hold at least the strings the record needs.
inline void RequireStrings(const std::vector<std::u16string>& strings, size_t needed, const char* record) {
    if (strings.size() < needed)
        throw Zov::Platform::InvalidArgumentException(std::string(record) + ": the record holds " +
                                                      std::to_string(strings.size()) + " of " +
                                                      std::to_string(needed) + " texts");
}

template <class T>
void RequireNotNull(const T& pointer, const char* operation) {
    if (!pointer) throw Zov::Platform::InvalidArgumentException(std::string(operation) + ": null object");
}

// Lists whose elements the model dereferences take no null objects from an archive.
template <class T>
void RejectNullElements(Zov::Platform::Archive& ar, const std::vector<T>& elements, const char* what) {
    for (const auto& element : elements)
        if (!element) ar.Fail(Zov::Platform::ArchiveCause::BadClass, std::string("a null object in the ") + what);
}

}  // namespace ZovKVTConfigDetail
