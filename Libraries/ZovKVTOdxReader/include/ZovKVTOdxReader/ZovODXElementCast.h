#pragma once
// Model objects as a model class, for the loaders' hot paths (reference resolution in every
// PostProcess, objects created while a stream is read). A run-time type search compares type
// names across library boundaries and dominated binary loads; a class that the class-id table
// describes is recognised by its id instead. Any other class, and every object that does not
// match, takes the run-time search, so the answer is always that of dynamic_cast.

#include "ZovKVTOdxReader/ZovODXClassIds.h"
#include "ZovKVTOdxReader/ZovODXElementId.h"

#include "Zov/Storage/IStorable.h"

#include <string_view>

namespace ZovODXClassCastDetail {

// The unqualified name of T as the compiler spells it; empty when it cannot be told.
template <class T>
constexpr std::string_view TypeName() {
    const std::string_view signature = __PRETTY_FUNCTION__;
    const size_t start = signature.find("T = ");
    if (start == std::string_view::npos) return {};
    const size_t end = signature.find_first_of(";]", start);
    if (end == std::string_view::npos) return {};
    return signature.substr(start + 4, end - start - 4);
}

// T's CLASS_ID is its own (a class without one would see its base's), T has a row in the table
// and From converts to T without a run-time search (no virtual or ambiguous base on the way).
template <class T, class From>
constexpr bool KnownByClassId() {
    if constexpr (requires { T::CLASS_ID; } && requires(From* object) { static_cast<T*>(object); }) {
        const int row = ZovODXClassId::IndexOf(T::CLASS_ID);
        return row >= 0 && ZovODXClassId::kTable[row].name == TypeName<T>();
    } else {
        return false;
    }
}

}  // namespace ZovODXClassCastDetail

// The object as T, or null when it is of another class. `From` is a storable model class.
template <class T, class From>
T* ClassCast(From* object) {
    if (!object) return nullptr;
    if constexpr (ZovODXClassCastDetail::KnownByClassId<T, From>()) {
        if (ZovODXClassId::DerivesFrom(object->GetClassId(), T::CLASS_ID)) return static_cast<T*>(object);
    }
    return dynamic_cast<T*>(object);
}

// An element of the element table as T.
template <class T>
T* ElementCast(CZovODXElementId* element) {
    return ClassCast<T>(element);
}
