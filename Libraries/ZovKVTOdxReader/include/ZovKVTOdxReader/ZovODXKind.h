#pragma once
// How code that only forward-declares a model class still converts between it and its storable
// part. The diag layer holds lists of services, requests, responses, tables and comparam, import
// and parent refs by their own classes and streams them; those classes bind their conversions here
// when they register with the resolver (see CZovODXStorageResolver::Register), so the layer needs
// no more than their names. Until a class has bound, no object of it can be created, so the layer
// never meets one.

#include "ZovKVTOdxReader/ZovODXBase.h"
#include "ZovKVTOdxReader/ZovODXElementCast.h"
#include "ZovKVTOdxReader/ZovODXElementId.h"

#include "Zov/Storage/IStorable.h"

#include <type_traits>

template <class T>
struct ZovODXKind {
    using ToStorableFn = Zov::Storage::IStorable* (*)(T*);
    using FromStorableFn = T* (*)(Zov::Storage::IStorable*);
    using ToBaseFn = CZovODXBase* (*)(T*);
    using ToElementFn = CZovODXElementId* (*)(T*);

    // Constant-initialised, so they are null until Bind() runs, whatever the order of static set-up.
    static inline ToStorableFn toStorable = nullptr;
    // The answers of dynamic_cast, found without a run-time type search where the class tells
    // (the loaders convert every object they read).
    static inline FromStorableFn fromStorable = nullptr;
    static inline ToBaseFn toBase = nullptr;
    static inline ToElementFn toElement = nullptr;

    static bool IsBound() { return toStorable != nullptr; }

    // Needs T complete: called from T's own source file (or where T is defined).
    static void Bind() {
        toStorable = [](T* object) -> Zov::Storage::IStorable* { return object; };
        fromStorable = [](Zov::Storage::IStorable* object) -> T* { return ClassCast<T>(object); };
        toBase = [](T* object) -> CZovODXBase* {
            if constexpr (std::is_convertible_v<T*, CZovODXBase*>) return object;
            else return dynamic_cast<CZovODXBase*>(object);
        };
        toElement = [](T* object) -> CZovODXElementId* {
            if constexpr (std::is_convertible_v<T*, CZovODXElementId*>) return object;
            else return dynamic_cast<CZovODXElementId*>(object);
        };
    }
};
